// A field for a secret. It is left to the browser (not held in React state), so that what the user
// types never becomes an attribute of the page; it starts with the masked form the back end
// answers, and saving that form unchanged keeps the stored secret. The masked form is no text to
// edit: the first key typed, pasted or deleted in it empties the field for a new secret.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { PasswordInput } from '@mantine/core';

export interface SecretInputHandle {
  /** The masked form exactly as answered while the field is untouched, else the new secret trimmed. */
  value(): string;
  // Shows a new masked value (after a save) without React owning the field.
  reset(masked: string): void;
}

export interface SecretInputProps {
  label: string;
  placeholder: string;
  initialMasked: string;
  // Show/hide toggle beside the field.
  revealable?: boolean;
  disabled?: boolean;
  // Told whether the field holds more than blanks, as the user types.
  onBlankChange?: (blank: boolean) => void;
}

export const SecretInput = forwardRef<SecretInputHandle, SecretInputProps>(function SecretInput(
  { label, placeholder, initialMasked, revealable = false, disabled, onBlankChange },
  ref,
) {
  const input = useRef<HTMLInputElement>(null);
  // The masked form the field still shows untouched, or null once the user started a new secret.
  const masked = useRef<string | null>(initialMasked === '' ? null : initialMasked);
  const blankChange = useRef(onBlankChange);
  blankChange.current = onBlankChange;
  const [visible, setVisible] = useState(false);
  useImperativeHandle(
    ref,
    () => ({
      value: () => masked.current ?? (input.current?.value ?? '').trim(),
      reset: (next) => {
        if (input.current) input.current.value = next;
        masked.current = next === '' ? null : next;
        blankChange.current?.(next.trim() === '');
      },
    }),
    [],
  );
  useEffect(() => {
    const field = input.current;
    if (!field) return;
    // Runs before the browser applies the key: the typed text then lands in an empty field.
    const startNewSecret = () => {
      if (masked.current === null) return;
      masked.current = null;
      field.value = '';
      blankChange.current?.(true);
    };
    field.addEventListener('beforeinput', startNewSecret);
    return () => field.removeEventListener('beforeinput', startNewSecret);
  }, []);
  return (
    <PasswordInput
      ref={input}
      size="xs"
      label={label}
      placeholder={placeholder}
      defaultValue={initialMasked}
      autoComplete="off"
      spellCheck={false}
      disabled={disabled}
      visible={revealable ? visible : false}
      onVisibilityChange={setVisible}
      visibilityToggleButtonProps={revealable ? { 'aria-label': visible ? 'Hide' : 'Show' } : { hidden: true, tabIndex: -1 }}
      className="secret-input"
      onChange={(e) => onBlankChange?.(e.currentTarget.value.trim() === '')}
    />
  );
});
