// Settings › Claude Desktop: the connector bundle that lets the AI desktop client read one library.
import { useEffect, useMemo, useState } from 'react';
import { Button, NativeSelect } from '@mantine/core';
import { errorText, type Library } from '../../foundation';
import { getClaudeDesktopStatus, installClaudeDesktopConnector, revealConnectorBundle, type ClaudeDesktopStatus } from '../services';
import { INTERFACE_OFF_TITLE, getExternalInterfaceStatus, interfaceOffText } from '../interfaceStatus';
import { Code, Notice, SettingsError } from './parts';

export interface ClaudeDesktopConnectorPanelProps {
  libraries: readonly Library[];
  activeLibraryId: string | null;
}

// The libraries the connector can share: the registered ones that are not remote.
export function offeredLibraries(libraries: readonly Library[]): Library[] {
  return libraries.filter((l) => l.kind !== 'remote');
}

export function defaultLibraryId(offered: readonly Library[], activeLibraryId: string | null): string | null {
  if (activeLibraryId && offered.some((l) => l.id === activeLibraryId)) return activeLibraryId;
  return offered[0]?.id ?? null;
}

export function installedText(status: ClaudeDesktopStatus | null, libraries: readonly Library[]): string {
  if (!status?.installed) return 'Not installed in Claude Desktop.';
  if (!status.installedLibraryId) return 'Installed in Claude Desktop.';
  const name = libraries.find((l) => l.id === status.installedLibraryId)?.name ?? status.installedLibraryId;
  return `Installed in Claude Desktop for “${name}”.`;
}

export function ClaudeDesktopConnectorPanel({ libraries, activeLibraryId }: ClaudeDesktopConnectorPanelProps) {
  const offered = useMemo(() => offeredLibraries(libraries), [libraries]);
  const fallback = defaultLibraryId(offered, activeLibraryId);
  const [status, setStatus] = useState<ClaudeDesktopStatus | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const [interfaceOff, setInterfaceOff] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    getExternalInterfaceStatus()
      .then((answered) => alive && setInterfaceOff(interfaceOffText(answered)))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    let alive = true;
    getClaudeDesktopStatus()
      .then((answered) => {
        if (!alive) return;
        setStatus(answered);
        setError(null);
        setChosen((current) => {
          if (current) return current;
          const installed = answered.installedLibraryId;
          return installed && offered.some((l) => l.id === installed) ? installed : fallback;
        });
      })
      .catch((e) => alive && setError(errorText(e)));
    return () => {
      alive = false;
    };
  }, [fallback, offered]);

  const selected = chosen ?? fallback;
  const build = async () => {
    if (!selected) return;
    setBusy(true);
    setFinishing(false);
    try {
      setStatus(await installClaudeDesktopConnector(selected));
      setError(null);
      setFinishing(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const reveal = () => void revealConnectorBundle().catch((e) => setError(errorText(e)));

  return (
    <div className="settings-item integration-settings claude-connector" data-page="assistant">
      <p>
        Let Claude Desktop read this library and propose changes to it. Vorn packages its MCP server as a Claude Desktop
        extension; every change Claude proposes is staged for your review in Vorn, never applied directly. Row comments are
        written immediately.
      </p>
      {error && <SettingsError text={error} />}
      {interfaceOff && (
        <Notice tone="warning" title={INTERFACE_OFF_TITLE}>
          <span data-testid="connector-interface-off">{interfaceOff}</span>
        </Notice>
      )}
      {status && !status.claudeDetected && (
        <Notice tone="warning">Claude Desktop does not appear to be installed. Install it first, then come back here.</Notice>
      )}
      {status && !status.serverPresent && (
        <Notice tone="warning">
          This build of Vorn does not include the MCP server (<Code>{status.serverPath}</Code> is missing), so the extension
          cannot be built. Reinstall Vorn from a full build.
        </Notice>
      )}
      <NativeSelect
        size="xs"
        label="Library to share"
        description="Claude can only see the one library named here."
        className="integration-select"
        data={offered.map((l) => ({ value: l.id, label: l.name }))}
        value={selected ?? ''}
        disabled={busy || offered.length === 0}
        onChange={(e) => setChosen(e.currentTarget.value)}
      />
      <div className="integration-dim" data-testid="connector-installed">
        {installedText(status, libraries)}
      </div>
      <div className="integration-buttons start">
        <Button size="compact-sm" disabled={busy || !selected || status?.serverPresent === false} loading={busy} onClick={() => void build()}>
          {status?.installed ? 'Rebuild bundle for Claude Desktop' : 'Build bundle for Claude Desktop'}
        </Button>
      </div>
      {finishing && status && (
        <Notice tone="info" title="Finish the install in Claude Desktop:">
          <ol className="connector-steps">
            <li>Open Claude Desktop (it should now be in front).</li>
            <li>
              Go to <strong>Settings → Extensions → Advanced settings → Install Extension…</strong>
            </li>
            <li>
              Select <Code>{status.bundlePath}</Code> —{' '}
              <button type="button" className="link-button" onClick={reveal}>
                reveal in Explorer
              </button>
              .
            </li>
          </ol>
          <div className="integration-dim small">
            This is Claude Desktop's own file picker, not Windows’ — it works even though Claude Desktop is a sandboxed app with
            no file association for <Code>.mcpb</Code>.
          </div>
        </Notice>
      )}
      <div className="integration-dim">
        Run this again after switching the library or updating Vorn, then repeat the install steps so Claude Desktop gets the new
        bundle. To remove the connector, use Settings → Extensions in Claude Desktop. The bundle holds no secret: it works only
        from this machine, and only for the library above.
      </div>
    </div>
  );
}
