#include "Common.h"
namespace datagen {
void addHoleTasks(TaskList&) {}
}
