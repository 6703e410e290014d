/* The public header used from plain C11, built with -Werror -pedantic. */
#include "qdxnet.h"

#include <stdio.h>

static void QDX_CALL on_event(int32_t code, void* data, void* user) {
    (void)data;
    (void)user;
    printf("event %d\n", (int)code);
}

int main(void) {
    SearchContext* context = NULL;
    if (QdxDeviceCamSearchStartup(on_event, NULL, &context) != QDX_OK) {
        return 1;
    }
    if (QdxDeviceCamSearchCleanup(context) != QDX_OK ||
        QdxDeviceCamSearchCleanup(context) != QDX_ERR_NOT_LIVE) {
        return 1;
    }
    printf("sizes %u %u %u\n", (unsigned)sizeof(DeviceInfo), (unsigned)sizeof(DeviceInfoBrief),
           (unsigned)sizeof(UpgradeTarget));
    return sizeof(DeviceInfo) == 404 && sizeof(DeviceInfoBrief) == 128 ? 0 : 1;
}
