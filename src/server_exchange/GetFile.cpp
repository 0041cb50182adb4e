#include "server_exchange/GetFile.h"
