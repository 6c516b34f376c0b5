/*
 * Defines the single page-count variable that the whole program shares.
 */
#include "shell/PageCount.h"

std::int32_t PageCount = 0;
