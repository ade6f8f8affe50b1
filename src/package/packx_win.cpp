#include <windows.h>

#include "package/packx.h"

namespace kx {

double TGFileInfo::RequiredSpace(const std::string& folder) const {
    // The drive root ("C:\") of the folder; its cluster size picks the space-table word.
    const std::string root = folder.substr(0, 3);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    uint32_t cluster = 0;
    if (!root.empty() &&
        GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        cluster = uint32_t(uint64_t(sectorsPerCluster) * bytesPerSector);
    return RequiredSpaceForCluster(cluster);
}

}  // namespace kx
