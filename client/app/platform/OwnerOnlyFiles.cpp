/*
 * Clears the group and other permission bits from the mode of each file the process creates: a
 * requested 0666 becomes 0600.
 */
#include "OwnerOnlyFiles.h"

#include <sys/stat.h>

void OwnerOnlyFiles::install() { umask(S_IRWXG | S_IRWXO); }
