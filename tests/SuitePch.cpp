// The precompiled headers of the suites (tests/CMakeLists.txt) are made with this empty source.
