// Not compiled: the ground reaching out of the tree altogether.
#include "../../../include_floors.cmake"
