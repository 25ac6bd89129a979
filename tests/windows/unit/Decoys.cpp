// A small DLL whose export names FindExport is run over: two names that both
// contain "FindDevices" (the loader keeps export names in ascending order,
// so ZFindDevicesLast stands later in the table), and one other.
extern "C" {
__declspec(dllexport) int AFindDevices() { return 1; }
__declspec(dllexport) int ZFindDevicesLast() { return 2; }
__declspec(dllexport) int HID_Open(int) { return 3; }
}
