// The process-wide objects, created in this order before main runs: the
// application, the settings record, then the local disk holding the settings.
// None is ever destroyed.
#include "app/MainApp.h"
#include "config/Config.h"
#include "localdisk/LocalDisk.h"

MainApp theApp;
Config* theConfig = new Config;
LocalDisk* theLocalDisk = new LocalDisk(theConfig);
