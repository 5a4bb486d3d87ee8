#include "install/deployment.tool/util_destination.h"

#include "platform/full_path.h"
#include "base/path.h"
#include "install/deployment.tool/util_deployer.h"

namespace kvn {

namespace {

platform::Error deviceRefusal(platform::DeviceReach reach) {
  switch (reach) {
    case platform::DeviceReach::ReservedName: return platform::Error::failure("target path names a device");
    case platform::DeviceReach::OutsideVolumes:
      return platform::Error::failure("target path is not a folder on a drive or share");
    case platform::DeviceReach::None: break;
  }
  return platform::Error::success();
}

}  // namespace

Destination deploymentDestination(const std::string& targetPath) {
  // The text as given first: the system may already have turned "C:\App\NUL" into "\\.\NUL".
  if (platform::Error refused = deviceRefusal(platform::deviceReach(targetPath)); refused.failed()) return {refused, {}};
  const std::string folder = platform::fullPath(targetPath);
  if (platform::Error refused = deviceRefusal(platform::deviceReach(folder)); refused.failed()) return {refused, {}};
  const std::string payloadFolder = platform::joinPath(EXPATH(), "files");
  const std::string payload = platform::resolvedPath(payloadFolder);
  // By identity on disk, which sees the payload mounted or named a second way; by name too, for
  // file systems that number no entries (some network shares), where identity cannot tell.
  if (platform::isSameOrInside(platform::resolvedPath(folder), payload) ||
      platform::isSameFolderOrInside(folder, payloadFolder)) {
    return {platform::Error::failure("target path lies inside the payload"), {}};
  }
  return {platform::Error::success(), folder};
}

}  // namespace kvn
