/*
 * A Windows program in plain C that uses qdxnet.dll as its callers do: loaded at
 * run time, every export found by its plain name with GetProcAddress and called
 * through a pointer of the interface's calling convention (__stdcall on 32-bit
 * Windows), with __stdcall callbacks. Against simulated cameras it searches,
 * renames one camera by a multicast modify and finds the new name in a second
 * search, then upgrades every camera found.
 *
 *   c_caller.exe CAMERAS PACKAGE
 *
 * Exit status 0 when all of it worked; every failure is said on stderr.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "qdxnet.h"

typedef int32_t(QDX_CALL* StartupFn)(EventCallback, void*, SearchContext**);
typedef int32_t(QDX_CALL* ContextFn)(SearchContext*);
typedef int32_t(QDX_CALL* AddressFn)(SearchContext*, const char*);
typedef int32_t(QDX_CALL* ModifyFn)(SearchContext*, const DeviceInfo*, const char*);
typedef int32_t(QDX_CALL* UpgradeFn)(SearchContext*, const char*, const UpgradeTargetList*,
                                     UpgradeCallback, void*);

enum { kMaxCameras = 64 };

static struct {
    CRITICAL_SECTION lock;
    DeviceInfo found[kMaxCameras];
    int count;
    ULONGLONG lastReply; /* GetTickCount64 at the latest search reply */
    int modifyOutcome;
    int upgradeFinal[kMaxCameras]; /* by rowIndex: 0 none yet, else the final value */
    int upgradeReports;
    int wrongUser;
} g;

static const char kUserMark[] = "caller's user pointer";

static int Fail(const char* what) {
    fprintf(stderr, "c_caller: %s\n", what);
    return 1;
}

static void QDX_CALL OnEvent(int32_t code, void* data, void* user) {
    EnterCriticalSection(&g.lock);
    if (user != kUserMark) {
        ++g.wrongUser;
    }
    if (code == MSG_MC_SEARCH_REPLY && data != NULL) {
        const DeviceInfo* info = (const DeviceInfo*)data;
        g.lastReply = GetTickCount64();
        int known = 0;
        for (int i = 0; i < g.count; ++i) {
            if (strncmp(g.found[i].strSerialNo, info->strSerialNo, sizeof info->strSerialNo) == 0) {
                g.found[i] = *info; /* the latest record of the camera */
                known = 1;
            }
        }
        if (!known && g.count < kMaxCameras) {
            g.found[g.count++] = *info;
        }
    } else if (code == MSG_MC_MODIFY_REPLY || code == EVT_MODIFY_FAILED) {
        g.modifyOutcome = code;
    }
    LeaveCriticalSection(&g.lock);
}

static void QDX_CALL OnUpgrade(int32_t value, int32_t row, void* user, int32_t code) {
    (void)code;
    EnterCriticalSection(&g.lock);
    if (user != kUserMark) {
        ++g.wrongUser;
    }
    ++g.upgradeReports;
    if (row >= 0 && row < kMaxCameras && g.upgradeFinal[row] == 0 &&
        (value == UPG_DONE || value == UPG_FAILED)) {
        g.upgradeFinal[row] = value;
    }
    LeaveCriticalSection(&g.lock);
}

/* Polls until done() holds or the seconds are over. */
static int WaitFor(int (*done)(int), int arg, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        EnterCriticalSection(&g.lock);
        const int ok = done(arg);
        LeaveCriticalSection(&g.lock);
        if (ok) {
            return 1;
        }
        Sleep(50);
    }
    return 0;
}

static int FoundAtLeast(int n) {
    return g.count >= n;
}
/* The search ends after five quiet seconds; until then it holds port 60006,
 * where the cameras answer a multicast modify too. */
static int SearchOver(int unused) {
    (void)unused;
    return GetTickCount64() - g.lastReply > 6000;
}
static int ModifyAnswered(int unused) {
    (void)unused;
    return g.modifyOutcome != 0;
}
static int AllUpgraded(int n) {
    for (int i = 0; i < n; ++i) {
        if (g.upgradeFinal[i] == 0) {
            return 0;
        }
    }
    return 1;
}
static int NameFound(int unused) {
    (void)unused;
    for (int i = 0; i < g.count; ++i) {
        if (strcmp(g.found[i].DevName, "renamed-by-c") == 0) {
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        return Fail("usage: c_caller CAMERAS PACKAGE");
    }
    const int cameras = atoi(argv[1]);
    InitializeCriticalSection(&g.lock);

    HMODULE dll = LoadLibraryA("qdxnet.dll");
    if (dll == NULL) {
        return Fail("qdxnet.dll not found");
    }
    static const char* const kNames[10] = {
        "QdxDeviceCamSearchStartup",   "QdxDeviceCamSearchCleanup",
        "QdxDeviceCamSearchMulticast", "QdxDeviceCamSearchBroadCast",
        "QdxDeviceCamSearchTimeSynch", "QdxDeviceCamSearchReboot",
        "QdxDeviceCamSearchReset",     "QdxDeviceCamSearchModify",
        "QdxDeviceCamSearchUpgrade",   "QdxDeviceCamSearchCleanGradeRes"};
    FARPROC fn[10];
    for (int i = 0; i < 10; ++i) {
        fn[i] = GetProcAddress(dll, kNames[i]);
        if (fn[i] == NULL) {
            fprintf(stderr, "c_caller: no export named %s\n", kNames[i]);
            return 1;
        }
    }
    /* Through void*: ISO C has no cast between function pointer types of
     * different calling conventions that the compiler would not warn about. */
    StartupFn startup;
    ContextFn cleanup, multicast, cleanGradeRes;
    ModifyFn modify;
    UpgradeFn upgrade;
    memcpy(&startup, &fn[0], sizeof startup);
    memcpy(&cleanup, &fn[1], sizeof cleanup);
    memcpy(&multicast, &fn[2], sizeof multicast);
    memcpy(&modify, &fn[7], sizeof modify);
    memcpy(&upgrade, &fn[8], sizeof upgrade);
    memcpy(&cleanGradeRes, &fn[9], sizeof cleanGradeRes);

    SearchContext* ctx = NULL;
    if (startup(OnEvent, (void*)kUserMark, &ctx) != 0 || ctx == NULL) {
        return Fail("Startup failed");
    }
    /* The frame's codes through the stdcall pointers: a wrong convention would
     * unbalance the stack here at the latest. */
    if (multicast(NULL) != -1 || startup(OnEvent, NULL, NULL) != -1) {
        return Fail("the null handle does not give -1");
    }

    if (multicast(ctx) != 0 || !WaitFor(FoundAtLeast, cameras, 30)) {
        fprintf(stderr, "c_caller: the search found %d of %d cameras\n", g.count, cameras);
        return 1;
    }
    printf("search: %d cameras\n", g.count);
    if (!WaitFor(SearchOver, 0, 60)) {
        return Fail("the search's replies did not stop");
    }

    /* Rename the first camera by multicast (the record is copied at the call). */
    DeviceInfo record;
    EnterCriticalSection(&g.lock);
    record = g.found[0];
    LeaveCriticalSection(&g.lock);
    memset(record.DevName, 0, sizeof record.DevName);
    strcpy(record.DevName, "renamed-by-c");
    if (modify(ctx, &record, NULL) != 0 || !WaitFor(ModifyAnswered, 0, 30) ||
        g.modifyOutcome != MSG_MC_MODIFY_REPLY) {
        fprintf(stderr, "c_caller: modify outcome %d\n", g.modifyOutcome);
        return 1;
    }
    printf("modify: reply %d\n", g.modifyOutcome);
    /* The search of before may still run (5 quiet seconds end it); a new one
     * starts as soon as it has. */
    int renamed = 0;
    for (int attempt = 0; attempt < 20 && !renamed; ++attempt) {
        multicast(ctx);
        renamed = WaitFor(NameFound, 0, 2);
    }
    if (!renamed) {
        return Fail("no search reply carries the new name");
    }
    printf("search: the new name is there\n");

    UpgradeTarget targets[kMaxCameras];
    UpgradeTarget* items[kMaxCameras];
    EnterCriticalSection(&g.lock);
    const int n = g.count;
    for (int i = 0; i < n; ++i) {
        memset(&targets[i], 0, sizeof targets[i]);
        strncpy(targets[i].ipAddress, g.found[i].NetIpAddr, sizeof targets[i].ipAddress - 1);
        targets[i].rowIndex = i;
        items[i] = &targets[i];
    }
    LeaveCriticalSection(&g.lock);
    UpgradeTargetList list = {items, n};
    if (upgrade(ctx, argv[2], &list, OnUpgrade, (void*)kUserMark) != 0 ||
        !WaitFor(AllUpgraded, n, 120)) {
        return Fail("not every camera reported the end of its upgrade");
    }
    int done = 0;
    for (int i = 0; i < n; ++i) {
        done += g.upgradeFinal[i] == UPG_DONE ? 1 : 0;
    }
    printf("upgrade: %d of %d cameras done, %d reports\n", done, n, g.upgradeReports);
    if (cleanGradeRes(ctx) != 0 || cleanup(ctx) != 0 || cleanup(ctx) != -3) {
        return Fail("CleanGradeRes or Cleanup gave a wrong code");
    }
    if (g.wrongUser != 0) {
        return Fail("a callback got another user pointer");
    }
    FreeLibrary(dll);
    return done == n ? 0 : Fail("an upgrade failed");
}
