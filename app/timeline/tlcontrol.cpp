#include "app/timeline/tlcontrol.h"

#include "platform/forms/control.h"

std::unique_ptr<TimeLineControl> adaptTimeLineControl(forms::Control*) {
    return nullptr;
}
