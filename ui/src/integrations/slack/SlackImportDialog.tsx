// Setting up a Slack watch (a conversation, what to look for, how far back, whose messages) and
// editing one later.
import { useEffect, useState, type ReactNode } from 'react';
import { Button, Checkbox, Group, Modal, NativeSelect, Stack, Text, TextInput } from '@mantine/core';
import { IconLock } from '@tabler/icons-react';
import { errorText } from '../../foundation';
import { listSlackChannels, loadSlackUsers, type SlackConversation, type SlackUser } from '../services';
import { DEFAULT_DOMAIN_OBJECT, DEFAULT_HISTORY_HOURS, HISTORY_HOURS_LABEL, slackConversationLabel } from '../sync/slackSync';
import '../integrations-dialogs.css';

export interface SlackImportRequest {
  channel: SlackConversation;
  isDirectMessage: boolean;
  targetListId?: string;
  newListName: string;
  domainObject: string;
  historyHours: number;
  senderIds: string[];
  recipientIds: string[];
  keepInSync: boolean;
}

export interface SlackWatchSettings {
  channel: { id: string; name?: string; is_im?: boolean };
  isDirectMessage: boolean;
  domainObject: string;
  historyHours: number;
  senderIds: string[];
  recipientIds: string[];
}

export interface SlackEditing extends SlackWatchSettings {
  onSave(settings: SlackWatchSettings): void;
}

export interface SlackImportDialogProps {
  targetWorkbookName?: string;
  existingLists?: { id: string; name: string }[];
  busy: boolean;
  error: string | null;
  onImport(request: SlackImportRequest): void;
  onOpenSettings(): void;
  onClose(): void;
  editing?: SlackEditing;
}

// A conversation's name, a private one with a lock before it.
function ConversationLabel({ conversation, users }: { conversation: SlackConversation; users: readonly SlackUser[] }) {
  const text = slackConversationLabel(conversation, users);
  if (!conversation.name || !conversation.is_private) return <>{text}</>;
  return (
    <span className="slack-private" title="Private channel">
      <IconLock size={13} stroke={1.8} aria-label="Private" />
      {text}
    </span>
  );
}

// How the checklists name a person.
export const userLabel = (u: SlackUser) => u.profile?.real_name || u.profile?.display_name || u.name || u.id;

export const isDirectConversation = (c: { is_im?: boolean; is_mpim?: boolean }) => c.is_im === true || c.is_mpim === true;

// The submit rule: a conversation, something to look for, hours above 0, nothing failed to load,
// and a name for a new list.
export function canSubmitSlack(s: {
  channel: unknown;
  domainObject: string;
  hours: number;
  loadError: string | null;
  settingUp: boolean;
  target: string;
  listName: string;
}): boolean {
  return (
    s.channel !== null &&
    s.domainObject.trim() !== '' &&
    Number.isFinite(s.hours) &&
    s.hours > 0 &&
    s.loadError === null &&
    (!s.settingUp || s.target !== 'new' || s.listName.trim() !== '')
  );
}

export function SlackImportDialog(props: SlackImportDialogProps) {
  const { editing } = props;
  const [step, setStep] = useState<'conversation' | 'settings'>(editing ? 'settings' : 'conversation');
  const [conversations, setConversations] = useState<SlackConversation[] | null>(null);
  // Null while the people are loading.
  const [users, setUsers] = useState<SlackUser[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [channel, setChannel] = useState<SlackConversation | null>(editing ? { ...editing.channel } : null);
  const [target, setTarget] = useState('new');
  const [listName, setListName] = useState('');
  const [domainObject, setDomainObject] = useState(editing?.domainObject ?? DEFAULT_DOMAIN_OBJECT);
  const [hoursText, setHoursText] = useState(String(editing?.historyHours ?? DEFAULT_HISTORY_HOURS));
  const [senders, setSenders] = useState<string[]>(editing?.senderIds ?? []);
  const [recipients, setRecipients] = useState<string[]>(editing?.recipientIds ?? []);
  const [keepInSync, setKeepInSync] = useState(true);

  const loadConversations = () => {
    listSlackChannels().then(setConversations, (error) => setLoadError(errorText(error)));
  };
  useEffect(() => {
    if (!editing) loadConversations();
    loadSlackUsers().then(
      (all) => {
        const people = all.filter((u) => !u.deleted && !u.is_bot);
        const known = new Set(people.map((u) => u.id));
        setUsers(people);
        setSenders((ids) => ids.filter((id) => known.has(id)));
        setRecipients((ids) => ids.filter((id) => known.has(id)));
      },
      (error) => {
        setUsers([]);
        setLoadError(errorText(error));
      },
    );
    // Loads once, when the dialog opens.
  }, []);

  const choose = (c: SlackConversation) => {
    setChannel(c);
    setListName(c.name || 'Slack');
    setSenders([]);
    setRecipients([]);
    setStep('settings');
  };
  const hours = hoursText.trim() === '' ? NaN : Number(hoursText);
  const settingUp = !editing;
  const submittable = canSubmitSlack({ channel, domainObject, hours, loadError, settingUp, target, listName });
  const direct = channel ? isDirectConversation(channel) : false;
  const label = channel ? <ConversationLabel conversation={channel} users={users ?? []} /> : null;

  const submit = () => {
    if (!channel || !submittable) return;
    if (editing) {
      editing.onSave({ channel, isDirectMessage: direct, domainObject: domainObject.trim(), historyHours: hours, senderIds: senders, recipientIds: recipients });
      return;
    }
    props.onImport({
      channel,
      isDirectMessage: direct,
      ...(target !== 'new' ? { targetListId: target } : {}),
      newListName: listName.trim(),
      domainObject: domainObject.trim(),
      historyHours: hours,
      senderIds: senders,
      recipientIds: recipients,
      keepInSync,
    });
  };

  let title: ReactNode;
  let body: ReactNode;
  const heading = editing ? 'Change channel' : props.targetWorkbookName ? `Import from Slack into "${props.targetWorkbookName}"` : 'New workbook from Slack';
  const backOrCancel = editing ? (
    <Button variant="default" onClick={() => setStep('settings')}>
      Back
    </Button>
  ) : (
    <Button variant="default" onClick={props.onClose}>
      Cancel
    </Button>
  );
  if (props.error) {
    title = editing ? "Couldn't save" : 'Import failed';
    body = (
      <>
        <div className="airtable-import-error">{props.error}</div>
        <Group className="dialog-actions">
          <Button variant="default" onClick={props.onClose}>
            Close
          </Button>
        </Group>
      </>
    );
  } else if (props.busy) {
    title = editing ? 'Saving…' : 'Setting up Slack sync';
    body = <Text size="sm">{editing ? 'Updating the connection…' : 'Writing the workbook…'}</Text>;
  } else if (step === 'conversation') {
    title = heading;
    if (loadError) {
      body = (
        <>
          <div className="airtable-import-error">{loadError}</div>
          <Group className="dialog-actions">
            {backOrCancel}
            <Button onClick={props.onOpenSettings}>Open Slack settings</Button>
          </Group>
        </>
      );
    } else if (conversations === null) {
      body = <Text size="sm">Loading channels…</Text>;
    } else if (conversations.length === 0) {
      body = (
        <>
          <Text size="sm">This bot isn’t in any channels yet. Invite it to a channel in Slack, then try again.</Text>
          <Group className="dialog-actions">
            {backOrCancel}
            <Button onClick={props.onOpenSettings}>Open Slack settings</Button>
          </Group>
        </>
      );
    } else {
      body = (
        <>
          <Text size="sm">Choose a channel or conversation to watch.</Text>
          <div className="airtable-base-list">
            {conversations.map((c) => (
              <button key={c.id} type="button" className="airtable-base slack-conversation" onClick={() => choose(c)}>
                <span className="airtable-base-name">
                  <ConversationLabel conversation={c} users={users ?? []} />
                </span>
              </button>
            ))}
          </div>
          <Group className="dialog-actions">{backOrCancel}</Group>
        </>
      );
    }
  } else {
    title = (
      <span className="slack-dialog-title">
        {editing ? 'Edit sync config for ' : 'Watch '}“{label}”
      </span>
    );
    body = (
      <SettingsStep
        editing={!!editing}
        loadError={loadError}
        existingLists={props.existingLists}
        users={users}
        direct={direct}
        domainObject={domainObject}
        setDomainObject={setDomainObject}
        hoursText={hoursText}
        setHoursText={setHoursText}
        target={target}
        setTarget={setTarget}
        listName={listName}
        setListName={setListName}
        senders={senders}
        setSenders={setSenders}
        recipients={recipients}
        setRecipients={setRecipients}
        keepInSync={keepInSync}
        setKeepInSync={setKeepInSync}
        onChangeChannel={() => {
          if (conversations === null) loadConversations();
          setStep('conversation');
        }}
        actions={
          editing ? (
            <>
              <Button variant="default" onClick={props.onClose}>
                Cancel
              </Button>
              <Button disabled={!submittable} onClick={submit}>
                Save
              </Button>
            </>
          ) : (
            <>
              <Button variant="default" onClick={() => setStep('conversation')}>
                Back
              </Button>
              <Button variant="default" onClick={props.onClose}>
                Cancel
              </Button>
              <Button disabled={!submittable} onClick={submit}>
                Import
              </Button>
            </>
          )
        }
      />
    );
  }
  return (
    <Modal
      opened
      onClose={() => {
        if (!props.busy) props.onClose();
      }}
      closeOnClickOutside={!props.busy}
      withCloseButton={false}
      title={title}
      centered
      classNames={{ content: 'dialog-panel modal-dialog slack-import-dialog' }}
    >
      <Stack gap="sm">{body}</Stack>
    </Modal>
  );
}

interface SettingsStepProps {
  editing: boolean;
  loadError: string | null;
  existingLists?: { id: string; name: string }[];
  users: SlackUser[] | null;
  direct: boolean;
  domainObject: string;
  setDomainObject(v: string): void;
  hoursText: string;
  setHoursText(v: string): void;
  target: string;
  setTarget(v: string): void;
  listName: string;
  setListName(v: string): void;
  senders: string[];
  setSenders(v: string[]): void;
  recipients: string[];
  setRecipients(v: string[]): void;
  keepInSync: boolean;
  setKeepInSync(v: boolean): void;
  onChangeChannel(): void;
  actions: ReactNode;
}

function SettingsStep(p: SettingsStepProps) {
  const settingUp = !p.editing;
  return (
    <>
      {p.editing && (
        <Group>
          <Button variant="default" size="compact-sm" onClick={p.onChangeChannel}>
            Change channel…
          </Button>
        </Group>
      )}
      {p.loadError && (
        <div className="airtable-import-error">
          {`Couldn’t load the channel/user list (${p.loadError}) — the checklists below may be incomplete, and Save is disabled until this is retried (close and reopen this dialog).`}
        </div>
      )}
      <TextInput
        size="xs"
        label="What should this list track?"
        classNames={{ label: 'airtable-snapshot-toggle' }}
        value={p.domainObject}
        onChange={(e) => p.setDomainObject(e.currentTarget.value)}
      />
      <div className="settings-desc">
        Tells the model what a matching message looks like — e.g. “tasks and action items”, “customer complaints”, “meeting
        decisions”.
      </div>
      <Group gap="xs" align="center" className="slack-hours">
        <label className="airtable-snapshot-toggle" htmlFor="slack-history-hours">{`${HISTORY_HOURS_LABEL}:`}</label>
        <input
          id="slack-history-hours"
          className="slack-hours-input"
          type="number"
          min={1}
          value={p.hoursText}
          onChange={(e) => p.setHoursText(e.currentTarget.value)}
        />
      </Group>
      <div className="settings-desc">
        {p.editing
          ? "How far back to look when you save — after that, ordinary syncs only look at what's new since the last one. Raise this before saving to pull in older messages (useful while you're still tuning the setup above); saving always re-scans this whole window, so a message inside it that already produced a row can propose it again."
          : 'How far back the first sync looks. After that, ordinary syncs only look at what’s new since the last one.'}
      </div>
      {settingUp && (p.existingLists?.length ?? 0) > 0 && (
        <NativeSelect
          size="xs"
          label="Add rows to:"
          classNames={{ label: 'airtable-snapshot-toggle' }}
          value={p.target}
          data={[{ value: 'new', label: 'A new list' }, ...p.existingLists!.map((l) => ({ value: l.id, label: l.name }))]}
          onChange={(e) => p.setTarget(e.currentTarget.value)}
        />
      )}
      {settingUp && p.target === 'new' && (
        <TextInput
          size="xs"
          label="List name:"
          classNames={{ label: 'airtable-snapshot-toggle' }}
          value={p.listName}
          onChange={(e) => p.setListName(e.currentTarget.value)}
        />
      )}
      {settingUp && (
        <div className="settings-desc">
          {p.target === 'new'
            ? 'A blank list — add the columns you want (e.g. Title, Status, Due) before the first sync so there’s somewhere for a matched row’s fields to go.'
            : 'Rows are proposed into this list’s existing columns.'}
        </div>
      )}
      <UserChecklist label="From (optional — blank means everyone):" users={p.users} chosen={p.senders} onChange={p.setSenders} />
      <UserChecklist
        label={p.direct ? 'Only if these people are in the conversation:' : 'Only messages mentioning (optional):'}
        users={p.users}
        chosen={p.recipients}
        onChange={p.setRecipients}
      />
      {settingUp && (
        <>
          <label className="airtable-snapshot-toggle">
            <Checkbox size="xs" checked={p.keepInSync} onChange={(e) => p.setKeepInSync(e.currentTarget.checked)} />
            Keep in sync with Slack
          </label>
          <div className="settings-desc">
            Vorn looks at new messages when this list is open (or via the toolbar’s "Sync now") and proposes rows for ones that
            look like they belong here — always through the usual review, never applied automatically. Nothing is ever written
            back to Slack. Turn it on or off later from this list’s settings.
          </div>
        </>
      )}
      <Group className="dialog-actions">{p.actions}</Group>
    </>
  );
}

// Ticked ids keep the order in which they were ticked.
function UserChecklist({ label, users, chosen, onChange }: { label: string; users: SlackUser[] | null; chosen: string[]; onChange(ids: string[]): void }) {
  return (
    <div className="slack-user-checklist">
      <div className="airtable-snapshot-toggle">{label}</div>
      <div className="airtable-table-list">
        {users === null && <div className="slack-users-note">Loading people…</div>}
        {users?.length === 0 && <div className="slack-users-note">No people to choose from.</div>}
        {(users ?? []).map((user) => (
          <label key={user.id} className="slack-user">
            <Checkbox
              size="xs"
              checked={chosen.includes(user.id)}
              onChange={(e) => onChange(e.currentTarget.checked ? [...chosen, user.id] : chosen.filter((id) => id !== user.id))}
            />
            {userLabel(user)}
          </label>
        ))}
      </div>
    </div>
  );
}
