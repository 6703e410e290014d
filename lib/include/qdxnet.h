/*
 * qdxnet: discovery, configuration and firmware upgrade of network cameras.
 *
 * Plain C interface (C11 and C++). Every request returns at once; the work runs
 * on threads of the library and every outcome arrives through a callback.
 *
 * Return values of every export (QdxResult, below):
 *    0  QDX_OK: accepted (also when a running operation of the same kind made
 *       the request a silent no-op)
 *   -1  QDX_ERR_NULL: the handle (or, for Startup, the out-argument) is null
 *   -2  QDX_ERR_NO_MEMORY: Startup only: the context could not be allocated
 *   -3  QDX_ERR_NOT_LIVE: the handle is not a live context (never created, or
 *       already cleaned up)
 * A return of 0 never says whether a camera answered.
 */
#ifndef QDXNET_H
#define QDXNET_H

#include <stddef.h>
#include <stdint.h>

/* Codes, ports, addresses and the device records of the wire. */
#include "qdxnet_wire.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QDX_CALL __stdcall
#else
#define QDX_CALL
#endif

#if defined(_WIN32)
#if defined(QDXNET_BUILDING)
#define QDX_API __declspec(dllexport)
#else
#define QDX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QDX_API __attribute__((visibility("default")))
#else
#define QDX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Return values of the exports (returned as int32_t). ---- */
enum QdxResult { QDX_OK = 0, QDX_ERR_NULL = -1, QDX_ERR_NO_MEMORY = -2, QDX_ERR_NOT_LIVE = -3 };

/* ---- Local event codes: never on the wire, only passed to EventCallback. ---- */
enum {
    EVT_TIME_SYNC_SENT = 472,
    EVT_TIME_SYNC_FAILED = 484,
    EVT_REBOOT_FAILED = 481,
    EVT_MODIFY_FAILED = 482,
    EVT_RESET_FAILED = 483
};

/* ---- Upgrade report values and codes (UpgradeCallback); the camera's status
 * UPG_STATUS_OK is a fact of the wire, in qdxnet_wire.h. ---- */
enum {
    UPG_DONE = 101,         /* value: the camera reported success */
    UPG_FAILED = -1,        /* value: the transfer or the camera failed; see code */
    UPG_REBOOTED = 102,     /* value used by callers: came back after the upgrade */
    UPG_REBOOT_FAILED = -2, /* value used by callers: did not come back */
    UPG_ERR_CLOSED = -8,    /* code: the camera closed the connection */
    UPG_ERR_TIMEOUT = -9,   /* code: 60000 ms without any event on the connection */
    UPG_ERR_CONNECT = -10   /* code: the TCP connect failed */
};

/* One camera of an upgrade request, made and owned by the caller. */
typedef struct UpgradeTarget {
    char ipAddress[20]; /* dotted IPv4 text, NUL-terminated */
    int32_t rowIndex;   /* the caller's identifier, passed back with every report */
} UpgradeTarget;
QDX_WIRE_STATIC_ASSERT(sizeof(UpgradeTarget) == 24, "UpgradeTarget is 24 bytes");
QDX_WIRE_STATIC_ASSERT(offsetof(UpgradeTarget, rowIndex) == 20, "UpgradeTarget.rowIndex");

/* The ordered target list of an upgrade request. Null entries are skipped. */
typedef struct UpgradeTargetList {
    UpgradeTarget** items;
    int32_t count;
} UpgradeTargetList;

/* Opaque library context. */
typedef struct SearchContext SearchContext;

/*
 * EventCallback(code, data, user)
 *
 * Called FROM THE LIBRARY'S WORKER THREADS, never from the thread that made the
 * request. Workers of different operations may call it at the same time, so it
 * must be safe to run on several threads at once. The worker waits for it to
 * return; a callback that blocks holds that operation (and its busy flag).
 *
 *   code 450 MSG_MC_SEARCH_REPLY   data: the DeviceInfo just received (404 bytes)
 *   code 210 MSG_BC_SEARCH_REPLY   data: the DeviceInfoBrief just received (128 bytes)
 *   code 226, 468 (modify replies) data: the 16-byte header of the reply
 *   code 466, 470 (reboot, reset)  data: the 16-byte header of the reply
 *   code 481, 483 (reboot/reset failed) data: the last 16-byte header read by the
 *                                  wait, or 16 zero bytes
 *   code 482, 472, 484             data: NULL
 *
 * data belongs to the library and is valid only until the callback returns;
 * copy what you need during the call. user is the pointer given to Startup.
 */
typedef void(QDX_CALL* EventCallback)(int32_t code, void* data, void* user);

/*
 * UpgradeCallback(value, rowIndex, user, code)
 *
 * Called FROM THE LIBRARY'S UPGRADE THREADS: the dispatcher (connect failures),
 * and each camera's sender and receiver, possibly at the same time, also for
 * the same rowIndex. Must be safe to call from several threads at once.
 *   value 1..100, code 0   percent of the package handed to the connection
 *   value p,      code 0   the camera's flash progress p
 *   value 101,    code 13  the camera reported success (UPG_DONE)
 *   value -1,     code c   failure: the camera's status c, or UPG_ERR_CLOSED,
 *                          UPG_ERR_TIMEOUT (repeated every 60 s of silence),
 *                          UPG_ERR_CONNECT
 * Some transfers end without a final report (the package cannot be read, the
 * camera answers with a foreign header); a caller that waits for one per
 * camera needs a limit of its own.
 * No report is made after QdxDeviceCamSearchCleanGradeRes or
 * QdxDeviceCamSearchCleanup has returned (unless called from this callback).
 */
typedef void(QDX_CALL* UpgradeCallback)(int32_t value, int32_t rowIndex, void* user, int32_t code);

/* Creates a context; stores its handle through out. -1: out is null; -2: no memory. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchStartup(EventCallback callback, void* user,
                                                   SearchContext** out);

/* Stops every worker and upgrade job of the context and invalidates the handle.
 * Returns without waiting for the search and command workers to end (upgrade
 * jobs are stopped and waited for, as by CleanGradeRes). No EventCallback call
 * starts once it has returned. One that is already running on another thread
 * is waited for, but 3 seconds at most: a callback that waits for the thread
 * calling Cleanup (on Windows, a SendMessage to the window whose thread is in
 * Cleanup) does not hang both for good. Cleanup then returns while that call
 * still runs; the library keeps what the call uses alive until it returns, but
 * user must then stay valid until it has (a callback that never waits for the
 * Cleanup thread is always over when Cleanup returns, and user may be freed).
 * A callback may itself call Cleanup. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchCleanup(SearchContext* context);

/* Starts a multicast search (group 230.1.1.1) unless one is running. Each reply
 * arrives as event 450; the search ends by itself after 5 to 6 quiet seconds. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchMulticast(SearchContext* context);

/* Starts a broadcast search (255.255.255.255, port 60011). Replies: event 210. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchBroadCast(SearchContext* context);

/* Sends the host's UTC time to every camera of the group. Event 472 or 484. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchTimeSynch(SearchContext* context);

/* Reboots the camera at ip unless a reboot is running. Event 466 or 481.
 * Only a reply from ip counts. A reboot and a reset may run at the same time;
 * each reports its own outcome once. An ip that is no dotted IPv4 address (or
 * has 20 characters or more) is sent nothing and gives 481. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchReboot(SearchContext* context, const char* ip);

/* Restores the factory settings of the camera at ip unless a reset is running.
 * Event 470 or 483, with the same rules as QdxDeviceCamSearchReboot. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchReset(SearchContext* context, const char* ip);

/* Sends a camera its new record unless a modify is running: by multicast when ip
 * is NULL or empty, else as a brief record to ip. The record is copied at the
 * call. Event 468/226 on success, 482 after three unanswered attempts. By
 * unicast only a reply from ip or from the record's own (new) address counts;
 * an ip that is no dotted IPv4 address (or has 20 characters or more), or a
 * NULL record, is sent nothing and gives 482. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchModify(SearchContext* context, const DeviceInfo* record,
                                                  const char* ip);

/* Sends the package file at path to every camera of targets, reporting through
 * callback with user. The list (null entries left out) is copied at the call,
 * and the file is read once, at the call: every camera receives the bytes the
 * file held then, whatever becomes of the file afterwards (a file whose content
 * is sealed, as the checked snapshot of a package is, is sent as it is; any
 * other is copied into sealed memory first). A file that cannot be opened then
 * gets every camera the sender's open-failure line and no data.
 * The cameras are connected all at once (as many connects under way as the
 * process's descriptor limit leaves room for; the rest begin as those end),
 * each connect with a time of its own of 20 s, after which it reports -10: no
 * camera waits for an unreachable one. A request made
 * while an earlier one is still connecting is taken in by the same dispatcher at
 * once. The transfers run in parallel.
 *
 * QDXNET_TIME_DIVISOR=N (tests of whole programs) divides every wait of the
 * library by N: the 60 s silence, the 20 s connect time, the 2 ms waits, and a
 * search's five seconds (and its thirty at most), which stay two at the least. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchUpgrade(SearchContext* context, const char* path,
                                                   const UpgradeTargetList* targets,
                                                   UpgradeCallback callback, void* user);

/* Stops and frees every upgrade job of the context, and calls off the cameras
 * of a request not yet connected (a connect under way too) and any request
 * waiting behind it. When it returns, no upgrade thread of this context runs
 * any more. Called from an UpgradeCallback, it cannot wait for the very thread
 * it runs on: the jobs are then stopped by a library thread right after, and
 * reports may still come until they are; a later CleanGradeRes or Cleanup from
 * any other thread waits for that thread too. */
QDX_API int32_t QDX_CALL QdxDeviceCamSearchCleanGradeRes(SearchContext* context);

/* ---- Environment (read at each operation; man page qdxnet(3)) ----
 *
 * Network cards. The multicast search, the multicast modify and the time sync
 * go out of every card that is up, has carrier, has an IPv4 address and can
 * multicast; the group is joined on each and each card's requests leave from
 * its own address. The broadcast search sends to 255.255.255.255 out of every
 * card that can broadcast. Replies still arrive on the one socket of the
 * operation. The cards are listed afresh at each operation, so a card plugged
 * in between two searches counts for the second. With one usable card, or none
 * but loopback, requests take the system's route: no card is chosen for them.
 *
 * QDXNET_INTERFACES  card names, comma-separated ("eth0,wlan0"): only these
 *                    cards are used, each by name (loopback too, when named;
 *                    carrier is then not asked for). Names that are no usable
 *                    card are passed over; when none is left the system's
 *                    route is used, and a debug line says so.
 * QDXNET_DEBUG       set (to anything): diagnostic lines on stderr, read once
 *                    per process. Discovery and commands say the cards they
 *                    use and those passed over, a socket that could not bind
 *                    its port and why (another program holds it), a send that
 *                    failed out of a card, the receive buffer granted to a
 *                    search and the replies the kernel dropped when it was
 *                    full; firmware transfers write their own lines.
 *
 * The library exports nothing more for these: a program that wants to show
 * the cards, a port held by another program or a search's drops learns them
 * from the system (the card list, /proc/net/udp), as qdxctl doctor does. */

#ifdef __cplusplus
}
#endif

#endif /* QDXNET_H */
