/*
 * Asks the editor's floating status frame for a point, giving false when either frame is absent.
 */
#include "zephra/zepheditorpick.h"

#include "zephra/dasheditframe.h"
#include "zephra/floatingstatusframe.h"

bool ZephPickEditorPoint(PGPoint& point)
{
    DashEditFrame* frame = GetEditorFrame();
    FloatingStatusFrame* status = frame != nullptr ? frame->GetFloatingStatusFrame() : nullptr;
    return status != nullptr && status->PickPoint(point);
}
