#include "server_exchange/WaitForExit.h"
