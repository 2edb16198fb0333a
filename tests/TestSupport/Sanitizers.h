#pragma once

// Whether this build runs under a sanitizer, from either compiler: g++ says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PALOMIR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALOMIR_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PALOMIR_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PALOMIR_UNDER_TSAN 1
#endif
#endif
