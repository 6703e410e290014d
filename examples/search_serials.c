/* Searches the local network once and prints each camera's serial number. */
#include <qdxnet.h>
#include <stdio.h>
#include <unistd.h>

static void QDX_CALL on_event(int32_t code, void* data, void* user) {
    (void)user;
    if (code == MSG_MC_SEARCH_REPLY) {
        const DeviceInfo* info = (const DeviceInfo*)data;
        printf("%.*s\n", (int)sizeof info->strSerialNo, info->strSerialNo);
        fflush(stdout);
    }
}

int main(void) {
    SearchContext* context = NULL;
    if (QdxDeviceCamSearchStartup(on_event, NULL, &context) != QDX_OK)
        return 1;
    QdxDeviceCamSearchMulticast(context);
    sleep(7); /* a search ends after 5 to 6 quiet seconds */
    return QdxDeviceCamSearchCleanup(context) == QDX_OK ? 0 : 1;
}
