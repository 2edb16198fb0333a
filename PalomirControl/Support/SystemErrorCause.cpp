/*
 * Maps errno values to fixed clauses through two separate switches, because the same number calls
 * for different advice on a file and on a device. ENODEV, for example, is a disk that stopped
 * answering in one and an unplugged device in the other. Neither reads errno itself, so the caller
 * passes in the number it saved.
 */
#include "Support/SystemErrorCause.h"

#include <cerrno>

namespace palomir {

std::string SystemErrorCause::ofFileWrite(int error)
{
    switch (error) {
    case ENOSPC:
    // A used-up quota reads to the operator as a full disk.
    case EDQUOT:
        return "the disk is full; clear space or choose another folder";
    case EFBIG:
        return "the file is larger than the disk allows; choose a folder on another disk";
    case EACCES:
    case EPERM:
        return "Palomir may not write to that folder; choose another folder";
    case EROFS:
        return "the disk is read-only; choose another folder";
    case ENOENT:
    case ENOTDIR:
        return "the folder is no longer there; choose another folder";
    case EIO:
    case ENXIO:
    case ENODEV:
        return "the disk stopped answering; check it is still connected";
    default:
        // Unlisted numbers still yield a usable clause, so the result is never empty.
        return "the disk refused it; choose another folder";
    }
}

std::string SystemErrorCause::ofDevice(int error)
{
    switch (error) {
    case EBUSY:
        return "another application is using it; close that application and try again";
    case EACCES:
    case EPERM:
        return "this account may not use it; ask for access to video and sound devices";
    case ENODEV:
    case ENXIO:
    // A missing device node is treated as an unplugged device.
    case ENOENT:
    case ESHUTDOWN:
        return "it is no longer connected; check its cable";
    case EIO:
    case EPIPE:
        return "it stopped answering; unplug it and plug it in again";
    case EINVAL:
        return "it does not offer a picture or sound Palomir can take";
    default:
        return "it did not answer as expected; unplug it and plug it in again";
    }
}

} // namespace palomir
