#include "desko.hpp"
