// Settings > SharePoint: the organisation's app registration and the connected Microsoft account.
// Without an account it asks for the two IDs and connects; with one it shows it and disconnects.
import { useEffect, useState } from 'react';
import { Button, Group, Loader, TextInput } from '@mantine/core';
import { errorText } from '../foundation';
import {
  EXAMPLE_TENANT,
  GUID_PLACEHOLDER,
  accountLabel,
  canConnectAccount,
  sharePointServices,
  type SharePointConfig,
  type SharePointServices,
} from './sharepoint';
import { useSharePointAccount, type SharePointAccountState } from './useSharePointAccount';
import './remote.css';

export function SharePointSettings({ services = sharePointServices }: { services?: SharePointServices }) {
  const account = useSharePointAccount(services);
  const [config, setConfig] = useState<SharePointConfig | null>(null);
  const [tenantId, setTenantId] = useState('');
  const [clientId, setClientId] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    services
      .getConfig()
      .then((stored) => {
        if (!alive || !stored) return;
        setConfig(stored);
        setTenantId(stored.tenantId ?? '');
        setClientId(stored.clientId ?? '');
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [services]);

  const connect = async () => {
    setError(null);
    try {
      setConfig(await services.setConfig(clientId, tenantId));
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    // A failed sign-in shows through the account's own error.
    await account.signIn().catch(() => {});
  };

  const shownError = error ?? account.error;
  return (
    <div className="settings-item sharepoint-settings">
      <p>
        Connect a Microsoft account to browse and open SharePoint-backed libraries. Sign-in opens your default browser;
        Vorn never sees your password.
      </p>
      <div className="settings-fields">
        {account.loading ? (
          <Loader size="xs" role="status" aria-label="Loading the Microsoft account" />
        ) : account.account ? (
          <ConnectedAccount account={account} tenantId={config?.tenantId ?? null} />
        ) : (
          <>
            <TextInput
              size="xs"
              label="Directory (tenant) ID"
              description={`Your organization's Microsoft Entra tenant: a GUID, or a domain such as ${EXAMPLE_TENANT}.`}
              placeholder={GUID_PLACEHOLDER}
              value={tenantId}
              spellCheck={false}
              onChange={(e) => setTenantId(e.currentTarget.value)}
            />
            <TextInput
              size="xs"
              label="Application (client) ID"
              description="The app registration Vorn signs in through."
              placeholder={GUID_PLACEHOLDER}
              value={clientId}
              spellCheck={false}
              onChange={(e) => setClientId(e.currentTarget.value)}
            />
            <p className="sharepoint-note">Your administrator can give you both values.</p>
            <Group justify="flex-end">
              <Button
                size="xs"
                className="settings-button primary"
                disabled={!canConnectAccount(clientId, tenantId) || account.signingIn}
                loading={account.signingIn}
                onClick={() => void connect()}
              >
                Connect Microsoft account
              </Button>
            </Group>
          </>
        )}
        {shownError && (
          <div className="remote-error-box" role="alert">
            {shownError}
          </div>
        )}
      </div>
    </div>
  );
}

function ConnectedAccount({ account, tenantId }: { account: SharePointAccountState; tenantId: string | null }) {
  const info = account.account!;
  return (
    <>
      <div className="sharepoint-connected">
        Connected as <strong>{accountLabel(info)}</strong>
      </div>
      {info.username && <div className="sharepoint-note">{info.username}</div>}
      {tenantId && <div className="sharepoint-note">{`Tenant ${tenantId}. Disconnect to change it.`}</div>}
      <Group justify="flex-end">
        <Button size="xs" variant="default" className="settings-button" onClick={() => void account.signOut().catch(() => {})}>
          Disconnect
        </Button>
      </Group>
    </>
  );
}
