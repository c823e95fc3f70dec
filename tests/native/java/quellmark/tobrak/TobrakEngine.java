package quellmark.tobrak;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * Test fixture: declares the library's natives as an app would and drives a
 * session through them. Run with -Xcheck:jni; exits 1 when a check fails.
 */
public final class TobrakEngine {
    static native long nativeCreate();
    static native int nativeSend(long handle, String line);
    static native String nativeRead(long handle, int timeoutMs);
    static native void nativeClose(long handle);

    private static final int LONG_MS = 60000;
    private static int failures = 0;

    private static void check(boolean ok, String what) {
        System.out.println((ok ? "ok    " : "FAIL  ") + what);
        if (!ok) failures++;
    }

    /** Reads until a line starts with the prefix; null when none comes. */
    private static String waitFor(long h, String prefix) {
        for (String line = nativeRead(h, LONG_MS); line != null; line = nativeRead(h, LONG_MS)) {
            if (line.startsWith(prefix)) return line;
        }
        return null;
    }

    private static String readFailure(long h, int timeoutMs) {
        try {
            nativeRead(h, timeoutMs);
            return "no exception";
        } catch (IllegalStateException e) {
            return e.getMessage();
        }
    }

    /**
     * A reader thread loops until nativeRead gives null while this thread
     * closes the session under it, many times; the reader is blocked in the
     * read as the close begins, or (rarely) comes just after and is refused.
     */
    private static String closeUnderReader(int rounds) throws Exception {
        int blocked = 0;
        for (int round = 0; round < rounds; ++round) {
            long h = nativeCreate();
            if (h == 0) return "create failed in round " + round;
            final String[] end = {"reading"};
            final CountDownLatch answered = new CountDownLatch(1);
            Thread reader = new Thread(() -> {
                try {
                    for (String line = nativeRead(h, LONG_MS); line != null; line = nativeRead(h, LONG_MS)) {
                        if (line.equals("readyok")) answered.countDown();
                    }
                    end[0] = "null";
                } catch (IllegalStateException e) {
                    end[0] = e.getMessage();
                }
            });
            reader.start();
            nativeSend(h, "isready");
            boolean ready = answered.await(LONG_MS, TimeUnit.MILLISECONDS);
            Thread.sleep(1);
            nativeClose(h);
            reader.join(10000);
            if (!ready || reader.isAlive()) return "the reader did not end in round " + round;
            // join() makes the reader's last write visible here.
            if (end[0].equals("null")) {
                ++blocked;
            } else if (!end[0].equals("Tobrak native read failed")) {
                return "the reader ended with " + end[0];
            }
            if (nativeSend(h, "isready") != -1) return "a send after close was not refused";
            if (!"Tobrak native read failed".equals(readFailure(h, 0))) return "a read after close did not throw";
        }
        return blocked >= rounds / 4 ? "ok" : "only " + blocked + " reader(s) were blocked";
    }

    /** Loads a weights file; the engine then echoes the unknown names. */
    private static String loadWeights(long h, Path file, byte[] content) throws Exception {
        Files.write(file, content);
        nativeSend(h, "setoption name WeightsFile value " + file);
        return waitFor(h, "info string weights loaded from ") != null ? "loaded" : null;
    }

    private static byte[] unknownNameFile(int nameLength) {
        char[] name = new char[nameLength];
        Arrays.fill(name, 'n');
        return (new String(name) + " = 1\n").getBytes(StandardCharsets.US_ASCII);
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("tobrak");
        Path dir = Files.createTempDirectory("tobrak-jni");
        Path weights = dir.resolve("w.txt");

        long h = nativeCreate();
        check(h != 0, "create");
        check(nativeCreate() == 0, "a second create while a session exists gives 0");

        nativeSend(h, "uci");
        check(waitFor(h, "uciok") != null, "uci ends with uciok");
        nativeSend(h, "isready");
        check("readyok".equals(nativeRead(h, LONG_MS)), "isready");
        nativeSend(h, "position startpos moves e2e4");
        nativeSend(h, "go depth 6");
        String best = waitFor(h, "bestmove ");
        List<String> legal = Arrays.asList("a7a6", "a7a5", "b7b6", "b7b5", "c7c6", "c7c5", "d7d6", "d7d5", "e7e6",
                "e7e5", "f7f6", "f7f5", "g7g6", "g7g5", "h7h6", "h7h5", "b8a6", "b8c6", "g8f6", "g8h6");
        check(best != null && legal.contains(best.substring(9).split(" ")[0]), "go depth 6: legal " + best);

        check(nativeSend(h, null) == -1, "send of null gives -1");
        check(nativeSend(h, "isready\n") == -1, "send of a line feed gives -1");
        check(nativeRead(h, 0) == null, "read with nothing queued gives null");
        check("Tobrak native read failed".equals(readFailure(0, 0)), "read of handle 0 throws");

        char[] word = new char[5000 - 29];
        Arrays.fill(word, 'w');
        nativeSend(h, new String(word));
        String reply = nativeRead(h, LONG_MS);
        check(reply != null && reply.length() == 5000, "a reply of 5000 bytes comes whole");

        // The longest line a send takes gives the longest reply: the buffer
        // grows five times.
        word = new char[65536];
        Arrays.fill(word, 'w');
        nativeSend(h, new String(word));
        reply = nativeRead(h, LONG_MS);
        check(reply != null && reply.length() == 65536 + 29, "a reply of 65565 bytes comes whole");
        // Unknown names, however long, give a short notice: one too long to
        // be listed whole is counted.
        check(loadWeights(h, weights, unknownNameFile(1048000)) != null, "file of a long unknown name loaded");
        reply = nativeRead(h, LONG_MS);
        check("info string applied 0 weights, ignored unknown: ... and 1 more".equals(reply),
                "the notice of a long unknown name is short: " + reply);
        nativeSend(h, "isready");
        check("readyok".equals(nativeRead(h, LONG_MS)), "the next read works");

        byte[] mixed = new byte[64];
        int n = 0;
        for (byte b : "Bad".getBytes(StandardCharsets.US_ASCII)) mixed[n++] = b;
        mixed[n++] = (byte) 0xFF;  // no UTF-8 sequence starts with it
        for (byte b : "Name = 1\n".getBytes(StandardCharsets.US_ASCII)) mixed[n++] = b;
        for (byte b : "Gr\u00fc\u00dfe\uD83D\uDE00 = 1\n".getBytes(StandardCharsets.UTF_8)) mixed[n++] = b;
        loadWeights(h, weights, Arrays.copyOf(mixed, n));
        reply = nativeRead(h, LONG_MS);
        check(("info string applied 0 weights, ignored unknown: Bad\uFFFDName Gr\u00fc\u00dfe\uD83D\uDE00").equals(reply),
                "invalid bytes replaced, four-byte sequence as a surrogate pair: " + reply);

        nativeSend(h, "quit");
        check(waitFor(h, "never") == null, "after quit the reads end");
        check(nativeRead(h, LONG_MS) == null, "a read after the end gives null");
        check(nativeSend(h, "isready") == 0, "send after the end gives 0");
        nativeClose(h);

        long again = nativeCreate();
        check(again != 0, "create after close");
        check(again != h && nativeSend(h, "isready") == -1, "the closed handle is refused while a new session runs");
        check("Tobrak native read failed".equals(readFailure(h, 0)), "a read with the closed handle throws");
        nativeClose(h);
        nativeSend(again, "isready");
        check("readyok".equals(nativeRead(again, LONG_MS)), "the new session answers, closing the old handle again left it");
        nativeClose(again);

        String overlap = closeUnderReader(50);
        check(overlap.equals("ok"), "close under a reader blocked in nativeRead: " + overlap);

        Files.deleteIfExists(weights);
        Files.deleteIfExists(dir);
        System.out.println(failures == 0 ? "all checks passed" : failures + " check(s) failed");
        System.exit(failures == 0 ? 0 : 1);
    }
}
