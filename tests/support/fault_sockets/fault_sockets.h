/*
 * A sockets library for tests: the fourteen functions of the kernel's sockets interface with C
 * linkage, forwarding to the platform's sockets, which a test can tell to misbehave. The kernel
 * loads it through Library= in a test settings file; the test reaches the control function with
 * dlopen/dlsym on the same path (the loader hands both the same instance). A receive that is not
 * told to misbehave returns only once every byte asked has come (or the connection ended), so a
 * call makes the same number of receives however the bytes arrive.
 */
#ifndef RAZUD_TESTS_FAULT_SOCKETS_H
#define RAZUD_TESTS_FAULT_SOCKETS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The functions, in binding order (the optional ones last). */
enum FaultSocketCall {
    kFaultCloseSocket, kFaultConnect, kFaultHtons, kFaultNtohs, kFaultRecv, kFaultSend,
    kFaultSocket, kFaultWsaCleanup, kFaultWsaGetLastError, kFaultWsaStartup,
    kFaultGetHostByName, kFaultGetHostByAddr, kFaultGetServByName, kFaultInetAddr,
    kFaultShutdown, kFaultWaitSocket, kFaultConnectWithin,
    kFaultCallCount
};

/* What an armed call does instead of its work. */
enum FaultSocketMode {
    kFaultFail = 1,  /* report failure (error number: the arm's value, or a typical one) */
    kFaultShort = 2, /* send or receive fewer bytes than asked (recv: 1 byte; send: all but 1) */
    kFaultClose = 3  /* shut the connection down first, then do the call */
};

/* Operations of fault_sockets_control(op, a, b, c). */
enum FaultSocketOp {
    kFaultReset = 0,       /* disarm, zero the call counts */
    kFaultArm = 1,         /* call a fails in mode b on its next (c + 1)th call; c = value */
    kFaultSetError = 2,    /* the error number the armed call reports: a */
    kFaultCalls = 3,       /* returns the number of calls of a since the reset */
    kFaultOpenSockets = 4, /* returns the number of sockets open through this library */
    kFaultOfferVersion = 5,/* WSAStartup offers version word a (0: as asked) */
    kFaultService = 6,     /* getservbyname answers "razudtest" with port a (host order) */
    kFaultTriggered = 7    /* returns 1 once the armed fault has struck */
};

typedef int (*FaultSocketsControlFn)(int op, int a, int b, int c);
int fault_sockets_control(int op, int a, int b, int c);

#ifdef __cplusplus
}
#endif

#endif
