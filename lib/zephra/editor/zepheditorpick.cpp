/*
 * Fetches the editor frame and its status window anew on each call; null at either skips the pick.
 */
#include "zephra/editor/zepheditorpick.h"

#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/floatingstatusframe.h"

bool ZephPickEditorPoint(PGPoint& point)
{
    DashEditFrame* frame = GetEditorFrame();
    FloatingStatusFrame* status = frame != nullptr ? frame->GetFloatingStatusFrame() : nullptr;
    return status != nullptr && status->PickPoint(point);
}
