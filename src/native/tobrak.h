/* libtobrak: the Tobrak chess engine in the app's process. One session at a
 * time runs the engine's UCI dialogue on a thread of its own; the app sends
 * command lines and reads reply lines through these four functions. None of
 * them lets an exception out, and none of them waits for the engine except
 * tobrak_read (for at most its time-out) and tobrak_destroy (for the
 * session to end). */
#ifndef TOBRAK_H
#define TOBRAK_H

#ifdef __cplusplus
#define TOBRAK_NOEXCEPT noexcept
extern "C" {
#else
#define TOBRAK_NOEXCEPT
#endif

#define TOBRAK_API __attribute__((visibility("default")))

/* Longest command line tobrak_send accepts, in bytes without the NUL. */
#define TOBRAK_MAX_SEND_LINE 65536

typedef struct EngineSession TobrakSession;

/* Starts a session; null when one exists already or it cannot be started. */
TOBRAK_API TobrakSession* tobrak_create(void) TOBRAK_NOEXCEPT;

/* Queues one command line (1..65536 bytes, no CR or LF).
 * 1 queued; 0 the session is closed or finished; -1 refused or failed. */
TOBRAK_API int tobrak_send(TobrakSession* session, const char* line) TOBRAK_NOEXCEPT;

/* Waits up to timeout_ms for the next reply line and copies it with its NUL.
 * 1 line copied; 0 the session has finished and every line was read;
 * -1 bad arguments; -2 time-out; -3 the line needs a larger buffer (it stays
 * queued, so a read with a larger buffer gets it). */
TOBRAK_API int tobrak_read(TobrakSession* session, char* buffer, int size, int timeout_ms) TOBRAK_NOEXCEPT;

/* Ends the session: unread commands are dropped, a running search stops,
 * unread replies are lost. The pointer is invalid afterwards; null is
 * ignored. No other call on the session may overlap this one. */
TOBRAK_API void tobrak_destroy(TobrakSession* session) TOBRAK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
