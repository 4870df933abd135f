// The phone's native bridge: printing and sharing a PDF through the host application.

export const NATIVE_DONE_EVENT = 'vorn:native-done';
export const NOT_AVAILABLE = 'Not available on this device.';
const NATIVE_WAIT_MS = 120_000;

interface NativeBridge {
  print?: (content: unknown) => void;
  sharePdf?: (content: unknown) => void;
}

export function nativeBridge(): NativeBridge | undefined {
  return (globalThis as { VornAndroid?: NativeBridge }).VornAndroid;
}

// Hands the content to the bridge and waits for its done event: a detail text rejects, none
// resolves; no event within 120 s resolves too.
export function callNative(method: 'print' | 'sharePdf', content: unknown): Promise<void> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(NOT_AVAILABLE);
  return new Promise<void>((resolve, reject) => {
    const finish = (detail: unknown) => {
      globalThis.removeEventListener?.(NATIVE_DONE_EVENT, onDone);
      clearTimeout(timer);
      if (typeof detail === 'string' && detail !== '') reject(detail);
      else resolve();
    };
    const onDone = (event: Event) => finish((event as CustomEvent).detail);
    const timer = setTimeout(() => finish(undefined), NATIVE_WAIT_MS);
    globalThis.addEventListener?.(NATIVE_DONE_EVENT, onDone);
    try {
      const fn = bridge[method];
      if (typeof fn !== 'function') throw new Error(NOT_AVAILABLE);
      fn.call(bridge, content);
    } catch (error) {
      finish(error instanceof Error ? error.message : String(error));
    }
  });
}
