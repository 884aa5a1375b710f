#include "platform/lockdown_facts.h"

namespace platform {

Sid widget_helper_app_container_sid()
{
    // Package authority 15; the first sub-authority 2 marks an AppContainer package,
    // the other seven name this helper's own container.
    return Sid { 15, { 2, 0x7769636b, 0x68656c6d, 0x2d686c70, 0x00700400, 0x5e3a91c2, 0x1b07d4f6, 0x8c2e6a13 } };
}

}
