import { afterEach, describe, expect, it } from 'vitest';
import { Suspense, useState } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import { lazyView } from './lazyView';

function Counter({ label }: { label: string }) {
  const [n, setN] = useState(0);
  return (
    <button type="button" onClick={() => setN(n + 1)}>
      {label} {n}
    </button>
  );
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('views loaded on demand', () => {
  afterEach(cleanup);

  it('a view whose code is in mounts at once, with no fallback', async () => {
    const View = lazyView(() => Promise.resolve(Counter));
    await View.preload();
    render(
      <Suspense fallback={<p>loading</p>}>
        <View label="ready" />
      </Suspense>,
    );
    expect(screen.getByRole('button').textContent).toBe('ready 0');
    expect(screen.queryByText('loading')).toBeNull();
  });

  it('a view mounted before its code keeps its state once the code is in', async () => {
    const code = deferred<typeof Counter>();
    const View = lazyView(() => code.promise);
    const { rerender } = render(
      <Suspense fallback={<p>loading</p>}>
        <View label="a" />
      </Suspense>,
    );
    expect(screen.getByText('loading')).toBeTruthy();
    await act(async () => code.resolve(Counter));
    act(() => screen.getByRole('button').click());
    expect(screen.getByRole('button').textContent).toBe('a 1');
    rerender(
      <Suspense fallback={<p>loading</p>}>
        <View label="b" />
      </Suspense>,
    );
    expect(screen.getByRole('button').textContent).toBe('b 1');
  });

  it('a failed load can be tried again', async () => {
    let tries = 0;
    const View = lazyView(() => (++tries === 1 ? Promise.reject(new Error('offline')) : Promise.resolve(Counter)));
    await expect(View.preload()).rejects.toThrow('offline');
    await View.preload();
    expect(tries).toBe(2);
  });
});
