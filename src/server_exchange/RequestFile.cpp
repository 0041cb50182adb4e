#include "server_exchange/RequestFile.h"
