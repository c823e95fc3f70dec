/* libtobrak: the Tobrak chess engine in the app's process. One session at a
 * time runs the engine's UCI dialogue on a thread of its own; the app sends
 * command lines and reads reply lines through the functions below. None of
 * them lets an exception out, and none of them waits for the engine except
 * tobrak_read (for at most its time-out) and tobrak_destroy (for the
 * session to end and every call on it to leave). */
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

/* A session handle. It is opaque and is not the session's address: a handle
 * is not given out again in the process (with 32-bit pointers, not before
 * 2^32 - 1 more sessions), so one kept past tobrak_destroy is refused (-1)
 * instead of reaching freed memory or a later session.
 *
 * What may overlap: tobrak_send and tobrak_read from any threads, also with
 * each other and with tobrak_destroy of the same session on another thread.
 * Destroy wakes every blocked tobrak_read, which returns 0, and returns only
 * when no call on the session is inside the library any more; a send that
 * overlaps it gives 0 or -1. A second destroy of the same handle, also one
 * that overlaps the first, returns at once and does nothing. */
typedef struct EngineSession TobrakSession;

/* Starts a session; null when one exists already or it cannot be started. */
TOBRAK_API TobrakSession* tobrak_create(void) TOBRAK_NOEXCEPT;

/* Queues one command line (1..65536 bytes, no CR or LF).
 * 1 queued; 0 the session is closed or finished; -1 refused or failed (also
 * for a handle that is not, or no longer, a session's). */
TOBRAK_API int tobrak_send(TobrakSession* session, const char* line) TOBRAK_NOEXCEPT;

/* Waits up to timeout_ms for the next reply line and copies it with its NUL.
 * 1 line copied; 0 the session has finished and every line was read, or it
 * is being destroyed; -1 bad arguments, or a handle that is not (or no
 * longer) a session's; -2 time-out; -3 the line needs a larger buffer (it
 * stays queued, so a read with a larger buffer gets it). */
TOBRAK_API int tobrak_read(TobrakSession* session, char* buffer, int size, int timeout_ms) TOBRAK_NOEXCEPT;

/* Ends the session: unread commands are dropped, a running search stops,
 * unread replies are lost, blocked readers return 0. Returns once the
 * session is freed. The handle is refused afterwards; null and handles that
 * are not a session's are ignored. */
TOBRAK_API void tobrak_destroy(TobrakSession* session) TOBRAK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
