#include <gtest/gtest.h>
#include "uBase20.h"
