// A field for a secret. It is left to the browser (not held in React state), so that what the user
// types never becomes an attribute of the page; it starts with the masked form the back end
// answers, and saving that form unchanged keeps the stored secret.
import { forwardRef, useImperativeHandle, useRef, useState } from 'react';
import { PasswordInput } from '@mantine/core';

export interface SecretInputHandle {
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
  const [visible, setVisible] = useState(false);
  useImperativeHandle(
    ref,
    () => ({
      value: () => input.current?.value ?? '',
      reset: (masked) => {
        if (input.current) input.current.value = masked;
        onBlankChange?.(masked.trim() === '');
      },
    }),
    [onBlankChange],
  );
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
