// The service-defined feedback form: sections as tabs, each field drawn by its type, the editable
// application details, and the submission with its thank-you.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Checkbox, Group, Rating, Select, Stack, Tabs, Text, TextInput, Textarea } from '@mantine/core';
import { DateInput } from '@mantine/dates';
import dayjs from 'dayjs';
import { errorText, type AppInfo } from '../foundation';
import { formatAppDetails } from './errorLog';
import {
  APP_CONTEXT_ID,
  buildSubmission,
  fieldLabel,
  inputFields,
  optionText,
  validateFields,
  type FeedbackTransport,
  type FieldValue,
  type FormDefinition,
  type FormField,
  type FormSection,
} from './form';

export interface FeedbackFormProps {
  definition: FormDefinition;
  transport: FeedbackTransport;
  appInfo: AppInfo;
  onClose: () => void;
}

type Outcome = { sent: true } | { sent: false; error: string } | null;

export function FeedbackForm({ definition, transport, appInfo, onClose }: FeedbackFormProps) {
  const sections = definition.forms ?? [];
  const [sectionId, setSectionId] = useState(sections[0]?.id ?? '');
  const [values, setValues] = useState<Record<string, FieldValue>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [details, setDetails] = useState(() => formatAppDetails(appInfo));
  // The application information may arrive after the form is first shown (a definition loaded
  // earlier shows at once): the untouched details then name it instead of "unknown".
  const detailsEdited = useRef(false);
  const editDetails = useCallback((text: string) => {
    detailsEdited.current = true;
    setDetails(text);
  }, []);
  useEffect(() => {
    if (!detailsEdited.current) setDetails(formatAppDetails(appInfo));
  }, [appInfo]);
  const [sending, setSending] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);

  if (sections.length === 0) return <Text size="sm">The feedback form has no sections configured.</Text>;
  const section = sections.find((s) => s.id === sectionId) ?? sections[0];

  const switchTo = (id: string | null) => {
    if (!id || id === section.id) return;
    setSectionId(id);
    setValues({});
    setErrors({});
    setOutcome(null);
  };
  const change = (id: string, value: FieldValue) => {
    setValues((v) => ({ ...v, [id]: value }));
    setErrors((e) => {
      if (!(id in e)) return e;
      const { [id]: _gone, ...rest } = e;
      return rest;
    });
  };
  const send = async () => {
    const found = validateFields(section, values);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setSending(true);
    try {
      await transport.submit(buildSubmission(section, values, details));
      setValues({});
      setOutcome({ sent: true });
    } catch (error) {
      setOutcome({ sent: false, error: errorText(error) });
    } finally {
      setSending(false);
    }
  };

  if (outcome?.sent) {
    return (
      <Stack gap="sm">
        <div className="feedback-notice success" role="status">
          <div className="feedback-notice-title">Thank you</div>
          <div>Your report has been sent to the Vorn team.</div>
        </div>
        <Group className="dialog-actions">
          <Button variant="default" onClick={() => setOutcome(null)}>
            Report something else
          </Button>
          <Button onClick={onClose}>Close</Button>
        </Group>
      </Stack>
    );
  }

  return (
    <Stack gap="sm" className="feedback-form">
      {sections.length > 1 && (
        <Tabs value={section.id} onChange={switchTo} className="feedback-tabs">
          <Tabs.List>
            {sections.map((s) => (
              <Tabs.Tab key={s.id} value={s.id} disabled={sending}>
                {s.label || s.id}
              </Tabs.Tab>
            ))}
          </Tabs.List>
        </Tabs>
      )}
      <SectionFields
        section={section}
        values={values}
        errors={errors}
        details={details}
        disabled={sending}
        onChange={change}
        onDetails={editDetails}
      />
      {outcome && !outcome.sent && (
        <div className="feedback-notice danger" role="alert">
          <div className="feedback-notice-title">Could not send your report</div>
          <div>{outcome.error}</div>
        </div>
      )}
      <Group className="dialog-actions">
        <Button variant="default" onClick={onClose}>
          Cancel
        </Button>
        <Button loading={sending} onClick={() => void send()}>
          Send report
        </Button>
      </Group>
    </Stack>
  );
}

interface SectionFieldsProps {
  section: FormSection;
  values: Record<string, FieldValue>;
  errors: Record<string, string>;
  details: string;
  disabled: boolean;
  onChange: (id: string, value: FieldValue) => void;
  onDetails: (text: string) => void;
}

function SectionFields({ section, values, errors, details, disabled, onChange, onDetails }: SectionFieldsProps) {
  const hasDetails = inputFields(section).some((f) => f.id === APP_CONTEXT_ID);
  return (
    <>
      {(section.body ?? []).map((field, index) =>
        field.id === APP_CONTEXT_ID ? null : (
          <FieldInput
            key={field.id ?? `item-${index}`}
            field={field}
            value={field.id ? values[field.id] : undefined}
            error={field.id ? errors[field.id] : undefined}
            disabled={disabled}
            onChange={(value) => field.id && onChange(field.id, value)}
          />
        ),
      )}
      {hasDetails && (
        <Textarea
          label="App details included with this report"
          description="Sent exactly as shown. Edit or clear anything you would rather not send."
          className="feedback-details"
          data-testid="feedback-app-info"
          autosize
          minRows={3}
          maxRows={8}
          disabled={disabled}
          value={details}
          onChange={(e) => onDetails(e.currentTarget.value)}
        />
      )}
    </>
  );
}

interface FieldInputProps {
  field: FormField;
  value: FieldValue | undefined;
  error?: string;
  disabled: boolean;
  onChange: (value: FieldValue) => void;
}

function FieldInput({ field, value, error, disabled, onChange }: FieldInputProps) {
  const attributes = field.attributes ?? {};
  const label = fieldLabel(field);
  const required = field.validations?.required === true;
  const options = (attributes.options ?? []).map(optionText);
  const common = { label, description: attributes.description, required, error, disabled };
  switch (field.type) {
    case 'markdown':
      return <Text component="div" className="feedback-markdown">{attributes.value ?? attributes.label ?? ''}</Text>;
    case 'textarea':
      return (
        <Textarea
          {...common}
          placeholder={attributes.placeholder}
          autosize
          minRows={3}
          maxRows={10}
          value={typeof value === 'string' ? value : ''}
          onChange={(e) => onChange(e.currentTarget.value)}
        />
      );
    case 'dropdown':
      return (
        <Select
          {...common}
          placeholder={attributes.placeholder ?? 'Choose one'}
          data={options}
          clearable
          comboboxProps={{ zIndex: 1200 }}
          value={typeof value === 'string' ? value : null}
          onChange={(chosen) => onChange(chosen)}
        />
      );
    case 'checkboxes': {
      const chosen = Array.isArray(value) ? value : [];
      return (
        <Checkbox.Group {...common} value={chosen} onChange={(next) => onChange(next)}>
          <Stack gap={6} mt={4}>
            {options.map((option) => (
              <Checkbox key={option} size="xs" value={option} label={option} disabled={disabled} />
            ))}
          </Stack>
        </Checkbox.Group>
      );
    }
    case 'rating':
      return (
        <div className="feedback-rating">
          <Text component="label" className="feedback-field-label">
            {label}
            {required && <span className="feedback-required"> *</span>}
          </Text>
          {attributes.description && <Text component="div" className="feedback-field-description">{attributes.description}</Text>}
          <Rating
            count={options.length > 0 ? options.length : 5}
            value={typeof value === 'number' ? value : 0}
            readOnly={disabled}
            aria-label={label}
            onChange={(stars) => onChange(stars)}
          />
          {error && <Text component="div" className="feedback-field-error">{error}</Text>}
        </div>
      );
    case 'date':
      return (
        <DateInput
          {...common}
          placeholder={attributes.placeholder ?? 'Select date'}
          valueFormat="YYYY-MM-DD"
          clearable
          popoverProps={{ zIndex: 1200 }}
          value={typeof value === 'string' ? value : null}
          onChange={(date) => onChange(date ? dayjs(date).format('YYYY-MM-DD') : null)}
        />
      );
    case 'email':
      return (
        <TextInput
          {...common}
          type="email"
          placeholder={attributes.placeholder}
          value={typeof value === 'string' ? value : ''}
          onChange={(e) => onChange(e.currentTarget.value)}
        />
      );
    default:
      return (
        <TextInput
          {...common}
          placeholder={attributes.placeholder}
          value={typeof value === 'string' ? value : ''}
          onChange={(e) => onChange(e.currentTarget.value)}
        />
      );
  }
}
