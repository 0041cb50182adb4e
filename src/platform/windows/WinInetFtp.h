#pragma once
// FTP through WinInet: one connection per call, active mode, type A with the file's bytes moved
// unchanged.
#include "platform/Platform.h"

namespace quenbry::win {

FtpResult WinInetStore(const FtpLogin& login, const FtpStoreJob& job);
FtpResult WinInetRetrieve(const FtpLogin& login, const FtpRetrieveJob& job);

// The leading three-digit reply code of WinInet's last response text on this thread, 0 when none.
int LastReplyCode();

}  // namespace quenbry::win
