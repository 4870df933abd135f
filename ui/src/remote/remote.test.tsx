import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MantineProvider } from '@mantine/core';
import { ConnectSharePointLibraryDialog } from './ConnectSharePointLibraryDialog';
import { SharePointSettings } from './SharePointSettings';
import {
  SHAREPOINT_BUSY,
  SHAREPOINT_FAILING,
  SHAREPOINT_FOLDER_GONE,
  SHAREPOINT_NO_ACCESS,
  SHAREPOINT_UNREACHABLE,
  SIGN_IN_TO_RESOLVE,
  remoteFailureText,
  accountLabel,
  asksForSignIn,
  canConnectAccount,
  type SharePointAccountInfo,
  type SharePointServices,
} from './sharepoint';

afterEach(cleanup);

const ADA: SharePointAccountInfo = { accountId: 'oid-1', displayName: 'Ada', username: 'ada@contoso.example', connectedAt: '1' };

// A back end in memory: the account, the stored IDs and the calls made.
function fakeServices(start: { account?: SharePointAccountInfo | null; signedOutResolve?: boolean } = {}) {
  let account = start.account ?? null;
  let config = { clientId: null as string | null, tenantId: null as string | null };
  const calls: string[] = [];
  const services: SharePointServices = {
    getAccount: async () => account,
    getConfig: async () => config,
    setConfig: async (clientId, tenantId) => {
      calls.push(`setConfig ${clientId} ${tenantId}`);
      if (!/^[0-9a-f-]{36}$/i.test(clientId.trim())) {
        throw 'The Application (client) ID must be a GUID like 00000000-0000-0000-0000-000000000000.';
      }
      config = { clientId: clientId.trim(), tenantId: tenantId.trim() };
      return config;
    },
    signIn: async () => {
      calls.push('signIn');
      account = ADA;
      return ADA;
    },
    signOut: async () => {
      calls.push('signOut');
      account = null;
    },
    resolveFolder: async (link) => {
      calls.push(`resolve ${link}`);
      if (!account) throw 'Not signed in to SharePoint';
      if (link.includes('denied')) throw "Couldn't reach that SharePoint folder: PermissionDenied";
      return { service: 'sharepoint', config: { folder_url: link }, name: 'Team Docs' };
    },
  };
  return { services, calls };
}

const withTheme = (node: ReactElement) => render(<MantineProvider>{node}</MantineProvider>);

describe('SharePoint rules', () => {
  it('labels, the sign-in offer and the connect condition', () => {
    expect(accountLabel(ADA)).toBe('Ada');
    expect(accountLabel({ ...ADA, displayName: null })).toBe('ada@contoso.example');
    expect(accountLabel({ ...ADA, displayName: null, username: null })).toBe('oid-1');
    expect(asksForSignIn('Not signed in to SharePoint')).toBe(true);
    expect(asksForSignIn('You are not signed into Microsoft')).toBe(true);
    expect(asksForSignIn('Your Microsoft sign-in has expired')).toBe(false);
    expect(canConnectAccount(' a ', 'b')).toBe(true);
    expect(canConnectAccount('a', '   ')).toBe(false);
  });
});

// Each case mounts components of the framework: slow on a loaded machine.
describe('SharePointSettings', { timeout: 20_000 }, () => {
  it('connects: the IDs are stored first, then the sign-in; the account replaces the fields', async () => {
    const { services, calls } = fakeServices();
    withTheme(<SharePointSettings services={services} />);
    const button = await screen.findByRole('button', { name: 'Connect Microsoft account' });
    expect(button.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Directory (tenant) ID'), { target: { value: 'contoso' } });
    fireEvent.change(screen.getByLabelText('Application (client) ID'), { target: { value: '  ' } });
    expect(button.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Application (client) ID'), { target: { value: 'not-a-guid' } });
    await act(async () => fireEvent.click(button));
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toContain('must be a GUID');
    expect(calls).toEqual(['setConfig not-a-guid contoso']);

    fireEvent.change(screen.getByLabelText('Application (client) ID'), {
      target: { value: '11111111-2222-3333-4444-555555555555' },
    });
    await act(async () => fireEvent.click(button));
    await screen.findByText('Ada');
    expect(screen.getByText(/^Connected as/).textContent).toBe('Connected as Ada');
    screen.getByText('ada@contoso.example');
    screen.getByText('Tenant contoso. Disconnect to change it.');
    expect(calls.slice(1)).toEqual(['setConfig 11111111-2222-3333-4444-555555555555 contoso', 'signIn']);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Disconnect' })));
    await screen.findByRole('button', { name: 'Connect Microsoft account' });
    expect((screen.getByLabelText('Directory (tenant) ID') as HTMLInputElement).value).toBe('contoso');
  });
});

describe('ConnectSharePointLibraryDialog', { timeout: 20_000 }, () => {
  it('signed out: offers the sign-in, then resolves the same link and connects it', async () => {
    const { services, calls } = fakeServices();
    const onConnect = vi.fn(async () => {});
    const onClose = vi.fn();
    withTheme(<ConnectSharePointLibraryDialog services={services} onConnect={onConnect} onClose={onClose} />);
    const field = screen.getByLabelText('SharePoint folder link');
    const connect = screen.getByRole('button', { name: 'Connect' });
    expect(screen.getByRole('button', { name: 'Resolve' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: '  https://contoso.sharepoint.com/sites/t/Docs  ' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    await screen.findByText(SIGN_IN_TO_RESOLVE);
    expect(connect.hasAttribute('disabled')).toBe(true);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign in to Microsoft' })));
    await screen.findByText('Team Docs');
    expect(screen.getByText(/^This link points to:/).textContent).toBe('This link points to: Team Docs');
    expect(screen.queryByText(SIGN_IN_TO_RESOLVE)).toBeNull();
    expect(calls).toEqual([
      'resolve https://contoso.sharepoint.com/sites/t/Docs',
      'signIn',
      'resolve https://contoso.sharepoint.com/sites/t/Docs',
    ]);
    expect(connect.hasAttribute('disabled')).toBe(false);
    await act(async () => fireEvent.click(connect));
    expect(onConnect).toHaveBeenCalledWith('https://contoso.sharepoint.com/sites/t/Docs');
    expect(onClose).toHaveBeenCalled();
  });

  it('typing forgets the resolved folder; failures show their text and keep the dialog', async () => {
    const { services } = fakeServices({ account: ADA });
    const onConnect = vi.fn(async () => {
      throw 'Connect a Microsoft account in Settings > SharePoint first.';
    });
    const onClose = vi.fn();
    withTheme(<ConnectSharePointLibraryDialog services={services} onConnect={onConnect} onClose={onClose} />);
    const field = screen.getByLabelText('SharePoint folder link');
    fireEvent.change(field, { target: { value: 'https://x/denied' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Resolve' })));
    await screen.findByText("Couldn't reach that SharePoint folder: PermissionDenied");
    expect(screen.queryByRole('button', { name: 'Sign in to Microsoft' })).toBeNull();

    fireEvent.change(field, { target: { value: 'https://x/ok' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Resolve' })));
    await screen.findByText('Team Docs');
    fireEvent.change(field, { target: { value: 'https://x/ok2' } });
    expect(screen.queryByText('Team Docs')).toBeNull();
    expect(screen.getByRole('button', { name: 'Connect' }).hasAttribute('disabled')).toBe(true);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Resolve' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Connect' })));
    await waitFor(() => screen.getByText('Connect a Microsoft account in Settings > SharePoint first.'));
    expect(onClose).not.toHaveBeenCalled();
  });
});

// The back end's storage texts as a user reads them.
describe('remoteFailureText', () => {
  const head = 'Parts { status: 503, version: HTTP/1.1, headers: {"content-type": "application/json"} }';
  it.each([
    ['a busy service after its retries', `Unexpected (temporary) at list, context: { service: sharepoint, path: /, response: ${head} } => {"error":{"code":"serviceNotAvailable"}}`, SHAREPOINT_BUSY],
    ['a rate limit', 'RateLimited (temporary) at stat, context: { response: Parts { status: 429 } } => slow down', SHAREPOINT_BUSY],
    ['a server error', 'Unexpected (temporary) at read, context: { response: Parts { status: 500, version: HTTP/1.1 } } => boom', SHAREPOINT_FAILING],
    ['no connection', 'Unexpected (temporary) at list, context: { url: https://graph/x } => send http request, source: could not connect: GET https://graph/x: refused', SHAREPOINT_UNREACHABLE],
    ['no access', 'PermissionDenied (permanent) at list, context: { response: Parts { status: 403 } } => denied', SHAREPOINT_NO_ACCESS],
    ['a share that went away', 'NotFound (permanent) at list, context: { called: resolve_anchor, folder_url: https://x } => gone', SHAREPOINT_FOLDER_GONE],
    ['the expired sign-in stays', 'Your Microsoft sign-in has expired and needs to be renewed: x Reconnect your account in Settings > SharePoint.', null],
    ['not signed in stays', 'Not signed in to SharePoint', null],
    ['a folder out of reach', "Couldn't reach that SharePoint folder: RateLimited (temporary) at stat => slow", SHAREPOINT_BUSY],
    ['a folder out of reach for another reason', "Couldn't reach that SharePoint folder: Unexpected (permanent) at stat => odd", null],
    ['another storage text stays', 'NotFound (permanent) at read, context: { path: a.md } => missing', null],
  ])('%s', (_name, text, shown) => {
    expect(remoteFailureText(text)).toBe(shown ?? text);
  });
});
