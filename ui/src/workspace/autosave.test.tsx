import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { useAutosave } from './autosave';
import { AUTOSAVE_INTERVAL_MS } from './saveFlows';

afterEach(() => vi.useRealTimers());

function setup(enabled: boolean) {
  vi.useFakeTimers();
  const saveActive = vi.fn(async () => true);
  const deps = { flush: () => {}, activeTabId: () => 'a', isDirty: () => true, saveActive, alert: () => {} };
  const hook = renderHook(({ on, active }) => useAutosave(on, active, deps), { initialProps: { on: enabled, active: 'a' } });
  return { hook, saveActive };
}

describe('autosave timer', () => {
  it('fires once a minute while on', async () => {
    const { saveActive } = setup(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS - 1);
    expect(saveActive).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(saveActive).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS);
    expect(saveActive).toHaveBeenCalledTimes(2);
  });

  it('never fires while off', async () => {
    const { saveActive } = setup(false);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS * 3);
    expect(saveActive).not.toHaveBeenCalled();
  });

  it('starts again when the active tab changes', async () => {
    const { hook, saveActive } = setup(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS - 10);
    hook.rerender({ on: true, active: 'b' });
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS - 10);
    expect(saveActive).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(10);
    expect(saveActive).toHaveBeenCalledTimes(1);
  });
});
