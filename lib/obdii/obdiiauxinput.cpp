#include "obdii/obdiiauxinput.h"

ObdiiAuxInput::~ObdiiAuxInput() = default;

ObdiiStatusCode ObdiiAuxInput::FastDownloadStart(uint32_t) { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiAuxInput::FastDownloadWorker(uint32_t) { return kObdiiStatusNotImplemented; }
bool ObdiiAuxInput::IsFastDownloadComplete() { return true; }
ObdiiStatusCode ObdiiAuxInput::FastDownloadStop() { return kObdiiStatusNotImplemented; }
