// Settings › Airtable and Settings › Slack: one token each, a connection test and a save.
import { useRef, useState, type ReactNode } from 'react';
import { Button } from '@mantine/core';
import { errorText } from '../../foundation';
import {
  countSlackChannels,
  getAirtableSettings,
  getSlackSettings,
  setAirtableSettings,
  setSlackSettings,
  testAirtableConnection,
  type TokenSettings,
} from '../services';
import { AIRTABLE_TOKEN_PAGE, SLACK_APPS_PAGE } from '../addresses';
import { SecretInput, type SecretInputHandle } from './SecretInput';
import { Code, ExternalLink, Notice, SavedNote, SettingsError } from './parts';
import { useLoaded, useSavedFlash } from './useSavedFlash';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const airtableConnectedText = (bases: number) => `Connected — ${plural(bases, 'base')} visible to this token.`;
export const slackConnectedText = (channels: number) => `Connected — ${plural(channels, 'channel')} visible to this bot.`;

// Shapes of the tokens, never real ones.
export const AIRTABLE_TOKEN_PLACEHOLDER = 'pat...';
export const SLACK_TOKEN_PLACEHOLDER = 'xoxb-...';

interface TokenPanel {
  page: string;
  label: string;
  description: ReactNode;
  fieldLabel: string;
  placeholder: string;
  load(): Promise<TokenSettings>;
  store(settings: TokenSettings): Promise<void>;
  // Answers the green text of a working connection.
  test(): Promise<string>;
}

function TokenSettingsPanel({ panel }: { panel: TokenPanel }) {
  const loaded = useLoaded(panel.load);
  if (loaded.error) return <SettingsError text={loaded.error} />;
  if (!loaded.value) return null;
  return <TokenForm panel={panel} initial={loaded.value.token} />;
}

type Result = { ok: boolean; text: string } | null;

function TokenForm({ panel, initial }: { panel: TokenPanel; initial: string }) {
  const field = useRef<SecretInputHandle>(null);
  const [blank, setBlank] = useState(initial.trim() === '');
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<Result>(null);
  const [saved, flash] = useSavedFlash();

  // Stores the new token (trimmed) or the untouched masked one, then shows it again as the back end masks it.
  const store = async () => {
    await panel.store({ token: field.current?.value() ?? '' });
    const reread = await panel.load().catch(() => null);
    if (reread) field.current?.reset(reread.token);
  };
  const test = async () => {
    setResult(null);
    setTesting(true);
    try {
      await store();
      setResult({ ok: true, text: await panel.test() });
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    } finally {
      setTesting(false);
    }
  };
  const save = async () => {
    try {
      await store();
      setResult(null);
      flash();
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    }
  };
  return (
    <div className="settings-item integration-settings" data-page={panel.page}>
      <h3>{panel.label}</h3>
      <p>{panel.description}</p>
      <div className="integration-fields">
        <SecretInput ref={field} label={panel.fieldLabel} placeholder={panel.placeholder} initialMasked={initial} onBlankChange={setBlank} />
        <div className="integration-buttons">
          {saved && <SavedNote />}
          <Button size="compact-sm" variant="default" disabled={blank} loading={testing} onClick={() => void test()}>
            Test connection
          </Button>
          <Button size="compact-sm" onClick={() => void save()}>
            Save
          </Button>
        </div>
        {result && (
          <Notice tone={result.ok ? 'success' : 'danger'}>
            <span data-testid="connection-result">{result.text}</span>
          </Notice>
        )}
      </div>
    </div>
  );
}

const airtablePanel: TokenPanel = {
  page: 'airtable',
  label: 'Airtable',
  description: (
    <>
      Connect an Airtable account to create a workbook from a base (New → New workbook → From Airtable). Create a Personal
      Access Token with the <Code>schema.bases:read</Code> and <Code>data.records:read</Code> scopes, and add each base you
      want to import to the token’s access list. <ExternalLink href={AIRTABLE_TOKEN_PAGE}>Create a token</ExternalLink>
    </>
  ),
  fieldLabel: 'Personal access token',
  placeholder: AIRTABLE_TOKEN_PLACEHOLDER,
  load: getAirtableSettings,
  store: setAirtableSettings,
  test: async () => airtableConnectedText(await testAirtableConnection()),
};

const SLACK_SCOPES = ['channels:history', 'groups:history', 'im:history', 'mpim:history', 'channels:read', 'groups:read', 'im:read', 'mpim:read'];

const slackPanel: TokenPanel = {
  page: 'slack',
  label: 'Slack',
  description: (
    <>
      Connect a Slack bot to watch a channel and propose new rows from its messages (New → New workbook → From Slack, or a
      workbook tab’s Import → From Slack). Create an app at <ExternalLink href={SLACK_APPS_PAGE}>{SLACK_APPS_PAGE}</ExternalLink>,
      add the{' '}
      {SLACK_SCOPES.map((scope, i) => (
        <span key={scope}>
          {i > 0 && ', '}
          <Code>{scope}</Code>
        </span>
      ))}
      , and <Code>users:read</Code> bot scopes, install it to your workspace, and invite the bot to whichever channel you
      want to watch.
    </>
  ),
  fieldLabel: 'Bot token',
  placeholder: SLACK_TOKEN_PLACEHOLDER,
  load: getSlackSettings,
  store: setSlackSettings,
  test: async () => slackConnectedText(await countSlackChannels()),
};

export const AirtableSettingsPanel = () => <TokenSettingsPanel panel={airtablePanel} />;
export const SlackSettingsPanel = () => <TokenSettingsPanel panel={slackPanel} />;
