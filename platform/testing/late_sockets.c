/* A sockets library for the Windows suite: every call goes on to the system's Windows Sockets,
 * and each call that comes after the loader told this library that the process ends is noted,
 * one name a line, in the file that RAZUD_LATE_CALLS names. The library is loaded after the
 * kernel, so the loader tells it of the process's end before it tells the kernel. */
#include <winsock2.h>
#include <windows.h>

static volatile LONG ended = 0;

static void note(const char *name) {
  char path[MAX_PATH];
  DWORD n, written;
  HANDLE file;
  if (!ended) return;
  n = GetEnvironmentVariableA("RAZUD_LATE_CALLS", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteFile(file, name, (DWORD)lstrlenA(name), &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
  CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  if (reason == DLL_PROCESS_DETACH && reserved != NULL) ended = 1;
  return TRUE;
}

int WINAPI late_WSAStartup(WORD version, LPWSADATA data) { note("WSAStartup"); return WSAStartup(version, data); }
int WINAPI late_WSACleanup(void) { note("WSACleanup"); return WSACleanup(); }
int WINAPI late_WSAGetLastError(void) { note("WSAGetLastError"); return WSAGetLastError(); }
void WINAPI late_WSASetLastError(int error) { note("WSASetLastError"); WSASetLastError(error); }
SOCKET WINAPI late_socket(int af, int type, int protocol) { note("socket"); return socket(af, type, protocol); }
int WINAPI late_closesocket(SOCKET s) { note("closesocket"); return closesocket(s); }
int WINAPI late_connect(SOCKET s, const struct sockaddr *to, int n) { note("connect"); return connect(s, to, n); }
int WINAPI late_send(SOCKET s, const char *b, int n, int flags) { note("send"); return send(s, b, n, flags); }
int WINAPI late_recv(SOCKET s, char *b, int n, int flags) { note("recv"); return recv(s, b, n, flags); }
int WINAPI late_shutdown(SOCKET s, int how) { note("shutdown"); return shutdown(s, how); }
int WINAPI late_select(int n, fd_set *r, fd_set *w, fd_set *e, struct timeval *t) {
  note("select");
  return select(n, r, w, e, t);
}
int WINAPI late_ioctlsocket(SOCKET s, long command, u_long *argument) {
  note("ioctlsocket");
  return ioctlsocket(s, command, argument);
}
int WINAPI late_getsockopt(SOCKET s, int level, int name, char *value, int *length) {
  note("getsockopt");
  return getsockopt(s, level, name, value, length);
}
u_short WINAPI late_htons(u_short v) { note("htons"); return htons(v); }
u_short WINAPI late_ntohs(u_short v) { note("ntohs"); return ntohs(v); }
unsigned long WINAPI late_inet_addr(const char *text) { note("inet_addr"); return inet_addr(text); }
struct hostent *WINAPI late_gethostbyname(const char *name) { note("gethostbyname"); return gethostbyname(name); }
struct hostent *WINAPI late_gethostbyaddr(const char *a, int n, int type) {
  note("gethostbyaddr");
  return gethostbyaddr(a, n, type);
}
struct servent *WINAPI late_getservbyname(const char *name, const char *protocol) {
  note("getservbyname");
  return getservbyname(name, protocol);
}
