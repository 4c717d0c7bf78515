#include "witness/core/json_reader.h"
