#include "witness/node/config.h"
