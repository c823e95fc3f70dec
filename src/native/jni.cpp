// The natives of quellmark.tobrak.TobrakEngine: thin wrappers around the C
// functions, with a read buffer that grows to fit the line.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "native/modutf8.h"
#include "native/session.h"
#include "native/tobrak.h"

namespace {

constexpr std::size_t kInitialReadBuffer = 4096;
constexpr std::size_t kMaxReadBuffer = 1048576;

// A value that does not fit the platform's handle (on a 32-bit one) is no
// session's; cut to size it could name the live one.
SessionHandle handleOf(jlong handle) {
  const auto value = static_cast<std::uint64_t>(handle);
  return value <= std::numeric_limits<SessionHandle>::max() ? static_cast<SessionHandle>(value) : 0;
}

TobrakSession* sessionOf(jlong handle) { return reinterpret_cast<TobrakSession*>(handleOf(handle)); }

void throwJava(JNIEnv* env, const char* className, const char* message) noexcept {
  jclass type = env->FindClass(className);
  if (type != nullptr) env->ThrowNew(type, message);
}

// Takes the front line off the queue, however long it is: a line no buffer
// can hold would otherwise fail every later read too.
void dropFrontLine(jlong handle) {
  const SessionCall session(handleOf(handle));
  if (!session) return;
  std::lock_guard<std::mutex> lock(session->mutex);
  if (!session->outputLines.empty()) session->outputLines.pop_front();
}

}  // namespace

extern "C" {

// The natives as TobrakEngine declares them (javac -h would write these).
JNIEXPORT jlong JNICALL Java_quellmark_tobrak_TobrakEngine_nativeCreate(JNIEnv* env, jclass type) noexcept;
JNIEXPORT jint JNICALL Java_quellmark_tobrak_TobrakEngine_nativeSend(JNIEnv* env, jclass type, jlong handle,
                                                                     jstring line) noexcept;
JNIEXPORT jstring JNICALL Java_quellmark_tobrak_TobrakEngine_nativeRead(JNIEnv* env, jclass type, jlong handle,
                                                                        jint timeoutMs) noexcept;
JNIEXPORT void JNICALL Java_quellmark_tobrak_TobrakEngine_nativeClose(JNIEnv* env, jclass type, jlong handle) noexcept;

JNIEXPORT jlong JNICALL Java_quellmark_tobrak_TobrakEngine_nativeCreate(JNIEnv*, jclass) noexcept {
  return static_cast<jlong>(reinterpret_cast<SessionHandle>(tobrak_create()));
}

JNIEXPORT jint JNICALL Java_quellmark_tobrak_TobrakEngine_nativeSend(JNIEnv* env, jclass, jlong handle,
                                                                     jstring line) noexcept {
  if (line == nullptr) return -1;
  const char* bytes = env->GetStringUTFChars(line, nullptr);
  if (bytes == nullptr) return -1;
  const int result = tobrak_send(sessionOf(handle), bytes);
  env->ReleaseStringUTFChars(line, bytes);
  return result;
}

JNIEXPORT jstring JNICALL Java_quellmark_tobrak_TobrakEngine_nativeRead(JNIEnv* env, jclass, jlong handle,
                                                                        jint timeoutMs) noexcept {
  TobrakSession* session = sessionOf(handle);
  try {
    std::vector<char> buffer(kInitialReadBuffer, '\0');
    int result = tobrak_read(session, buffer.data(), static_cast<int>(buffer.size()), timeoutMs);
    while (result == -3 && buffer.size() < kMaxReadBuffer) {
      buffer.resize(buffer.size() * 2, '\0');
      result = tobrak_read(session, buffer.data(), static_cast<int>(buffer.size()), 0);
    }
    if (result == 1) {
      const std::string text = toModifiedUtf8(std::string_view(buffer.data(), std::strlen(buffer.data())));
      return env->NewStringUTF(text.c_str());
    }
    if (result == 0 || result == -2) return nullptr;
    if (result == -3) dropFrontLine(handle);
    throwJava(env, "java/lang/IllegalStateException", "Tobrak native read failed");
    return nullptr;
  } catch (...) {
    throwJava(env, "java/lang/OutOfMemoryError", "Tobrak native read allocation failed");
    return nullptr;
  }
}

JNIEXPORT void JNICALL Java_quellmark_tobrak_TobrakEngine_nativeClose(JNIEnv*, jclass, jlong handle) noexcept {
  tobrak_destroy(sessionOf(handle));
}

}  // extern "C"
