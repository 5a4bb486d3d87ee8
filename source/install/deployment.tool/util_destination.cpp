#include "install/deployment.tool/util_destination.h"

#include "platform/full_path.h"
#include "base/path.h"
#include "install/deployment.tool/util_deployer.h"

namespace kvn {

namespace {

base::Error deviceRefusal(base::DeviceReach reach) {
  switch (reach) {
    case base::DeviceReach::ReservedName: return base::Error::failure("target path names a device");
    case base::DeviceReach::OutsideVolumes:
      return base::Error::failure("target path is not a folder on a drive or share");
    case base::DeviceReach::None: break;
  }
  return base::Error::success();
}

}  // namespace

Destination deploymentDestination(const std::string& targetPath, const std::string& edition) {
  // The text as given first: the system may already have turned "C:\App\NUL" into "\\.\NUL".
  if (base::Error refused = deviceRefusal(base::deviceReach(targetPath)); refused.failed()) return {refused, {}};
  const std::string folder = platform::fullPath(targetPath);
  if (base::Error refused = deviceRefusal(base::deviceReach(folder)); refused.failed()) return {refused, {}};
  const std::string payloadFolder = base::joinPath(EXPATH(), "files");
  const std::string payload = platform::resolvedPath(payloadFolder);
  // By identity on disk, which sees the payload mounted or named a second way; by name too, for
  // file systems that number no entries (some network shares), where identity cannot tell.
  // The edition folder by itself too: a second name of it alone (a bind mount of just that folder)
  // is not inside the payload folder by identity. The copy checks every folder it writes into again.
  if (base::isSameOrInside(platform::resolvedPath(folder), payload) ||
      platform::isSameFolderOrInside(folder, payloadFolder) ||
      (!edition.empty() && platform::isSameFolderOrInside(folder, edition))) {
    return {base::Error::failure("target path lies inside the payload"), {}};
  }
  return {base::Error::success(), folder};
}

}  // namespace kvn
