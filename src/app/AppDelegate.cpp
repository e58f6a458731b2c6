#include "app/AppDelegate.h"

namespace murmel {

AppDelegate::AppDelegate(Platform platform) : platform_(platform) {}

void AppDelegate::applicationDidFinishLaunching() {}

}  // namespace murmel
