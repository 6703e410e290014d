/*
 * qdxnet_wire.h: the facts of the cameras' protocol, shared by the library,
 * the programs and the simulated cameras: message codes, ports, addresses, the
 * 16-byte message header and the two device records. Plain C11 (and C++);
 * installed beside qdxnet.h, which includes it.
 */
#ifndef QDXNET_WIRE_H
#define QDXNET_WIRE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QDX_WIRE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QDX_WIRE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Wire codes: every message begins with a 16-byte header "tmvd", code,
 * param, length (32-bit little-endian each). ---- */
enum {
    MSG_MC_SEARCH = 449,
    MSG_MC_SEARCH_REPLY = 450,
    MSG_BC_SEARCH = 209,
    MSG_BC_SEARCH_REPLY = 210,
    MSG_MC_MODIFY = 467,
    MSG_MC_MODIFY_REPLY = 468,
    MSG_UC_MODIFY = 225,
    MSG_UC_MODIFY_REPLY = 226,
    MSG_REBOOT = 465,
    MSG_REBOOT_REPLY = 466,
    MSG_RESET = 469,
    MSG_RESET_REPLY = 470,
    MSG_TIME_SYNC = 471,
    MSG_UPGRADE_START = 176,
    MSG_UPGRADE_RESULT = 179,
    MSG_FLASH_PROGRESS = 180
};

/* ---- The status of MSG_UPGRADE_RESULT that means success. ---- */
enum { UPG_STATUS_OK = 13 };

/* ---- The message header: magic, code, param, length at offsets 0, 4, 8, 12. ---- */
#define QDX_WIRE_MAGIC "tmvd" /* the four bytes in this order */
enum { QDX_WIRE_HEADER_SIZE = 16 };

/* ---- Ports and addresses. ---- */
enum {
    PORT_MC_LOCAL = 60006,
    PORT_MC_DEVICE = 60007,
    PORT_DEVICE_CMD = 60008,
    PORT_BC = 60011,
    PORT_UC_MODIFY = 60022,
    PORT_UPGRADE = 60001
};
#define MC_GROUP "230.1.1.1"
#define BC_ADDRESS "255.255.255.255"

/* ---- Device records: byte images, texts NUL-terminated inside their slots,
 * 8-bit in the cameras' code page (GBK). The library never converts them. ---- */
typedef struct DeviceInfo {
    char NetIpAddr[16];    /* offset   0 */
    char NetGateway[16];   /* offset  16 */
    char NetMask[16];      /* offset  32 */
    char NetMacAddr[20];   /* offset  48 */
    char NetDns1[16];      /* offset  68 */
    char NetDns2[16];      /* offset  84 */
    int32_t NetWebPort;    /* offset 100, little-endian on the wire */
    uint8_t reserved[8];   /* offset 104, travels untouched */
    char DevName[56];      /* offset 112 */
    char strSerialNo[106]; /* offset 168 */
    char strHardVer[64];   /* offset 274 */
    char strSoftVer[66];   /* offset 338; 404 bytes in all */
} DeviceInfo;

typedef struct DeviceInfoBrief {
    char NetIpAddr[16];   /* offset   0 */
    char NetGateway[16];  /* offset  16 */
    char NetMacAddr[24];  /* offset  32 */
    char strSerialNo[24]; /* offset  56 */
    char strSoftVer[24];  /* offset  80 */
    char strHardVer[24];  /* offset 104; 128 bytes in all */
} DeviceInfoBrief;

/* The records are the wire's byte images: a compiler that lays them out
 * otherwise cannot build against this header. */
QDX_WIRE_STATIC_ASSERT(sizeof(DeviceInfo) == 404, "DeviceInfo is 404 bytes");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetIpAddr) == 0, "DeviceInfo.NetIpAddr");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetGateway) == 16, "DeviceInfo.NetGateway");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetMask) == 32, "DeviceInfo.NetMask");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetMacAddr) == 48, "DeviceInfo.NetMacAddr");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetDns1) == 68, "DeviceInfo.NetDns1");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetDns2) == 84, "DeviceInfo.NetDns2");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, NetWebPort) == 100, "DeviceInfo.NetWebPort");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, reserved) == 104, "DeviceInfo.reserved");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, DevName) == 112, "DeviceInfo.DevName");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, strSerialNo) == 168, "DeviceInfo.strSerialNo");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, strHardVer) == 274, "DeviceInfo.strHardVer");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfo, strSoftVer) == 338, "DeviceInfo.strSoftVer");

QDX_WIRE_STATIC_ASSERT(sizeof(DeviceInfoBrief) == 128, "DeviceInfoBrief is 128 bytes");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfoBrief, NetIpAddr) == 0, "DeviceInfoBrief.NetIpAddr");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfoBrief, NetGateway) == 16, "DeviceInfoBrief.NetGateway");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfoBrief, NetMacAddr) == 32, "DeviceInfoBrief.NetMacAddr");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfoBrief, strSerialNo) == 56, "DeviceInfoBrief.strSerialNo");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfoBrief, strSoftVer) == 80, "DeviceInfoBrief.strSoftVer");
QDX_WIRE_STATIC_ASSERT(offsetof(DeviceInfoBrief, strHardVer) == 104, "DeviceInfoBrief.strHardVer");

#ifdef __cplusplus
}
#endif

#endif /* QDXNET_WIRE_H */
