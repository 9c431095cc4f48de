// Stands in for the built-in storage block until the kit is built: the marker and an empty list.
#include "datastorage.h"

uint8_t datastorage[] = {'[', 'K', 'I', 'T', 'D', 'A', 'T', ']', 0, 0};
const uint32_t datastorage_len = sizeof datastorage;
