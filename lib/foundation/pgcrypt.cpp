#include "foundation/pgcrypt.h"

#include <gcrypt.h>

#include <mutex>

void PGcryptInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Another part of the process may have finished the initialisation.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}
