import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHttpBridge } from './transport';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function stubFetch(status: number, body: string) {
  const fetchMock = vi.fn(async () => new Response(body, { status }));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

describe('harness bridge', () => {
  it('posts the command with the token and answers the ok value', async () => {
    const fetchMock = stubFetch(200, '{"ok":true}');
    const bridge = createHttpBridge('T0K');
    await expect(bridge.invoke('vorn_has_storage_permission', {})).resolves.toBe(true);
    const [path, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(path).toBe('/invoke');
    expect((init.headers as Record<string, string>)['X-Vorn-Token']).toBe('T0K');
    expect(JSON.parse(init.body as string)).toEqual({ cmd: 'vorn_has_storage_permission', args: {} });
  });

  it('sends a byte array as a raw body', async () => {
    const fetchMock = stubFetch(200, '{"ok":null}');
    await createHttpBridge('t').invoke('vorn_x', new Uint8Array([0, 255]));
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(JSON.parse(init.body as string)).toEqual({ cmd: 'vorn_x', bytes: [0, 255] });
  });

  it.each([
    [200, '{"err":"Command vorn_nope not found"}', 'Command vorn_nope not found'],
    [401, '{"err":"Missing or wrong token"}', 'Missing or wrong token'],
    [502, 'Bad gateway', 'Harness answered 502: Bad gateway'],
    [200, '{"other":1}', 'Harness answered 200: {"other":1}'],
  ])('status %i with %j rejects with %j', async (status, body, expected) => {
    stubFetch(status, body);
    await expect(createHttpBridge('t').invoke('vorn_nope', {})).rejects.toBe(expected);
  });

  it.each([
    { slices: 'one slice', step: 0 },
    // Every part past the time a slice may take: each goes in a blob of its own.
    { slices: 'a slice per part', step: 10 },
  ])('sends written parts as the same UTF-8 text, in $slices', async ({ step }) => {
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += step));
    const fetchMock = stubFetch(200, '{"ok":1}');
    const parts = ['{"rows":[', '{"t":"Größe ✓"}', ',{"t":"😀"}', ']}'];
    await expect(createHttpBridge('t').invokeJson!('vorn_update_document', parts)).resolves.toBe(1);
    const body = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1].body as Blob;
    expect(JSON.parse(await body.text())).toEqual({
      cmd: 'vorn_update_document',
      args: { rows: [{ t: 'Größe ✓' }, { t: '😀' }] },
    });
  });

  it('a confirmation is true only for a true answer', async () => {
    stubFetch(200, '{"ok":"yes"}');
    await expect(createHttpBridge('t').dialog.message('Sure?')).resolves.toBe(false);
  });
});
