// Settings › SharePoint: the organisation's app registration and the Microsoft account.
import { useEffect, useState } from 'react';
import { Button, Loader, TextInput } from '@mantine/core';
import { errorText } from '../../foundation';
import { getSharePointConfig, setSharePointConfig, type SharePointConfig } from '../services';
import { EXAMPLE_TENANT_DOMAIN } from '../addresses';
import { SettingsError } from './parts';
import { useSharePointAccount } from './useSharePointAccount';

const GUID_PLACEHOLDER = '00000000-0000-0000-0000-000000000000';

export function SharePointSettings() {
  const state = useSharePointAccount();
  const [config, setConfig] = useState<SharePointConfig | null>(null);
  const [tenant, setTenant] = useState('');
  const [client, setClient] = useState('');
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    getSharePointConfig()
      .then((found) => {
        if (!alive || !found) return;
        setConfig(found);
        setTenant(found.tenantId ?? '');
        setClient(found.clientId ?? '');
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);

  const connect = async () => {
    setError(null);
    let stored: SharePointConfig;
    try {
      stored = await setSharePointConfig(client, tenant);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setConfig(stored);
    await state.signIn().catch(() => {});
  };

  const { account } = state;
  const shownError = error ?? state.error;
  return (
    <div className="settings-item integration-settings" data-page="sharepoint">
      <h3>SharePoint</h3>
      <p>
        Connect a Microsoft account to browse and open SharePoint-backed libraries. Sign-in opens your default browser; Vorn
        never sees your password.
      </p>
      <div className="integration-fields">
        {state.loading ? (
          <Loader size="xs" aria-label="Loading account" />
        ) : account ? (
          <div className="sharepoint-account">
            <div>
              Connected as <strong>{account.displayName || account.username || account.accountId}</strong>
            </div>
            {account.username && <div className="integration-dim">{account.username}</div>}
            {config?.tenantId && <div className="integration-dim">{`Tenant ${config.tenantId}. Disconnect to change it.`}</div>}
            <div className="integration-buttons">
              <Button size="compact-sm" variant="default" onClick={() => void state.signOut().catch(() => {})}>
                Disconnect
              </Button>
            </div>
          </div>
        ) : (
          <>
            <TextInput
              size="xs"
              label="Directory (tenant) ID"
              description={`Your organization's Microsoft Entra tenant: a GUID, or a domain such as ${EXAMPLE_TENANT_DOMAIN}.`}
              placeholder={GUID_PLACEHOLDER}
              value={tenant}
              spellCheck={false}
              onChange={(e) => setTenant(e.currentTarget.value)}
            />
            <TextInput
              size="xs"
              label="Application (client) ID"
              description="The app registration Vorn signs in through."
              placeholder={GUID_PLACEHOLDER}
              value={client}
              spellCheck={false}
              onChange={(e) => setClient(e.currentTarget.value)}
            />
            <div className="integration-dim">Your administrator can give you both values.</div>
            <div className="integration-buttons">
              <Button
                size="compact-sm"
                disabled={tenant.trim() === '' || client.trim() === ''}
                loading={state.signingIn}
                onClick={() => void connect()}
              >
                Connect Microsoft account
              </Button>
            </div>
          </>
        )}
        {shownError && <SettingsError text={shownError} />}
      </div>
    </div>
  );
}
