// The one record of the process.
#include "core/services/storage/disk_record.h"

namespace velmora {

DiskRecord& DiskRecord::instance()
{
    static DiskRecord record;
    return record;
}

} // namespace velmora
