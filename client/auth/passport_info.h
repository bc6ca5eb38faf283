// The passport parser moved down to config/, where the service reads passports too.
#pragma once

#include "config/passport_info.h"
