#include "server_exchange/FtpTransfer.h"
